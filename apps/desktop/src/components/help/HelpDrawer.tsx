import { useEffect, useMemo, useRef, useState } from 'react';
import { cn } from '@velmora/ui';
import { useLocale, useT } from '../../i18n';
import { articleUrl, HELP_ARTICLES, HELP_CATEGORIES, HELP_SITE_BASE, helpSiteHost, type HelpArticle, type HelpCategoryId } from '../../help/catalog';
import { articlesForRoute, searchArticles } from '../../help/search';
import { LAYER, useEscapeLayer } from '../../lib/escapeLayers';
import { useNavigation } from '../../store/nav';

export interface HelpDrawerProps {
  open: boolean;
  onClose: () => void;
}

type CategoryFilter = 'all' | HelpCategoryId;

function ArticleRow({ article, onOpen }: { article: HelpArticle; onOpen: (id: string) => void }) {
  const { locale } = useLocale();
  const text = article.i18n[locale];
  return (
    <li>
      <button
        type="button"
        data-article={article.id}
        onClick={() => onOpen(article.id)}
        className="w-full rounded-md px-3 py-2 text-left hover:bg-neutral-100"
      >
        <span className="block text-sm font-medium text-neutral-900">{text.title}</span>
        <span className="line-clamp-2 block text-xs text-neutral-500">{text.summary}</span>
      </button>
    </li>
  );
}

/**
 * The help center. It stays mounted while the chrome lives, so the search text and the chosen
 * category survive closing; only the open article is dropped.
 */
export function HelpDrawer({ open, onClose }: HelpDrawerProps) {
  const t = useT();
  const { locale } = useLocale();
  const { route } = useNavigation();
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState<CategoryFilter>('all');
  const [articleId, setArticleId] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  // Set when the search field must take the focus once it is on screen again.
  const [focusRequest, setFocusRequest] = useState(0);
  // Whether that focus is a Ctrl/Cmd+F request, the only one that selects the kept search text.
  const selectRequested = useRef(false);

  useEffect(() => {
    if (!open) setArticleId(null);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    // Focus at once, so that keys typed right after F1 land in the search field,
    // and again on the next frame in case the field was not on screen yet.
    const select = selectRequested.current;
    selectRequested.current = false;
    const focusSearch = () => {
      searchRef.current?.focus();
      if (select) searchRef.current?.select();
    };
    focusSearch();
    const frame = window.requestAnimationFrame(focusSearch);
    return () => window.cancelAnimationFrame(frame);
  }, [open, focusRequest]);

  useEscapeLayer(open, LAYER.drawer, onClose);

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && (event.key === 'f' || event.key === 'F')) {
        event.preventDefault();
        setArticleId(null);
        selectRequested.current = true;
        setFocusRequest((n) => n + 1);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open, onClose]);

  const featured = useMemo(() => articlesForRoute(route), [route]);
  const results = useMemo(
    () => searchArticles(query, locale).filter((a) => category === 'all' || a.category === category),
    [query, locale, category],
  );

  if (!open) return null;

  const article = articleId ? HELP_ARTICLES.find((a) => a.id === articleId) : undefined;
  const showFeatured = query === '' && category === 'all' && featured.length > 0;

  return (
    <div className="fixed inset-0 z-40" data-testid="help-drawer">
      <div className="absolute inset-0 bg-black/30" data-testid="help-backdrop" onClick={onClose} />
      <aside
        role="dialog"
        aria-modal="true"
        aria-label={t('desktop.help.drawerTitle')}
        className="absolute inset-y-0 right-0 flex w-full max-w-[28rem] flex-col border-l border-neutral-200 bg-white shadow-xl"
      >
        <header className="flex items-start justify-between gap-3 border-b border-neutral-200 px-5 py-4">
          <div>
            <h2 className="text-lg font-semibold text-neutral-900">{t('desktop.help.drawerTitle')}</h2>
            <p className="text-sm text-neutral-500">{t('desktop.help.drawerSubtitle', { shortcut: 'F1' })}</p>
          </div>
          <button
            type="button"
            aria-label={t('desktop.help.close')}
            onClick={onClose}
            className="rounded-md px-2 py-1 text-neutral-600 hover:bg-neutral-100"
          >
            ✕
          </button>
        </header>

        {article ? (
          <article className="min-h-0 flex-1 overflow-y-auto px-5 py-4" data-testid="help-article">
            <button
              type="button"
              onClick={() => setArticleId(null)}
              className="mb-3 text-sm font-medium text-brand-700 hover:underline"
            >
              ← {t('desktop.help.back')}
            </button>
            <h3 className="text-base font-semibold text-neutral-900">{article.i18n[locale].title}</h3>
            <p className="mt-1 text-sm italic text-neutral-600">{article.i18n[locale].summary}</p>
            {article.i18n[locale].body.map((paragraph, i) => (
              <p key={i} className="mt-3 text-sm leading-relaxed text-neutral-800">
                {paragraph}
              </p>
            ))}
            <a
              href={articleUrl(article)}
              target="_blank"
              rel="noopener noreferrer"
              className="mt-4 inline-block text-sm font-medium text-brand-700 hover:underline"
            >
              {t('desktop.help.readMore')} →
            </a>
          </article>
        ) : (
          <>
            <div className="space-y-3 border-b border-neutral-200 px-5 py-3">
              <input
                ref={searchRef}
                type="search"
                value={query}
                onChange={(e) => setQuery(e.target.value)}
                placeholder={t('desktop.help.searchPlaceholder')}
                aria-label={t('desktop.help.searchPlaceholder')}
                className="w-full rounded-md border border-neutral-300 px-3 py-2 text-sm focus:border-brand-500 focus:outline-none"
              />
              <div className="flex flex-wrap gap-1.5" role="group">
                {[{ id: 'all' as const, label: t('desktop.help.categoryAll') }, ...HELP_CATEGORIES.map((c) => ({
                  id: c.id,
                  label: `${c.emoji} ${locale === 'tr' ? c.trLabel : c.enLabel}`,
                }))].map((chip) => (
                  <button
                    key={chip.id}
                    type="button"
                    aria-pressed={category === chip.id}
                    data-category={chip.id}
                    onClick={() => setCategory(chip.id)}
                    className={cn(
                      'rounded-full border border-neutral-200 px-2.5 py-1 text-xs font-medium text-neutral-700 hover:bg-neutral-100',
                      category === chip.id && 'border-brand-600 bg-brand-600 text-white hover:bg-brand-700',
                    )}
                  >
                    {chip.label}
                  </button>
                ))}
              </div>
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto px-2 py-3">
              {showFeatured ? (
                <section className="mb-3" data-testid="help-featured">
                  <h3 className="px-3 pb-1 text-xs font-semibold uppercase tracking-wide text-neutral-500">
                    {t('desktop.help.featuredTitle')}
                  </h3>
                  <ul>
                    {featured.map((a) => (
                      <ArticleRow key={a.id} article={a} onOpen={setArticleId} />
                    ))}
                  </ul>
                </section>
              ) : null}
              {results.length > 0 ? (
                <ul data-testid="help-results">
                  {results.map((a) => (
                    <ArticleRow key={a.id} article={a} onOpen={setArticleId} />
                  ))}
                </ul>
              ) : (
                <p className="px-3 py-6 text-center text-sm text-neutral-500">{t('desktop.help.noResults')}</p>
              )}
            </div>
            <footer className="flex items-center justify-between gap-3 border-t border-neutral-200 px-5 py-3 text-xs text-neutral-500">
              <span>{t('desktop.help.footerHint')}</span>
              <a href={HELP_SITE_BASE} target="_blank" rel="noopener noreferrer" className="font-medium text-brand-700 hover:underline">
                {helpSiteHost()} →
              </a>
            </footer>
          </>
        )}
      </aside>
    </div>
  );
}
