import type { DesktopLocale } from '../i18n/locale';
import type { Route } from '../store/nav';
import { HELP_ARTICLES, type HelpArticle } from './catalog';

const byOrder = (a: HelpArticle, b: HelpArticle) => a.order - b.order;

/**
 * Lower case for matching, the same in every locale. Turkish users type "I" for both "ı" and
 * "i" (and plain lower-casing turns "İ" into "i" plus a combining dot), so the four i letters
 * count as one.
 */
export function foldForSearch(text: string): string {
  return text
    .normalize('NFC')
    .replace(/[İIı]/g, 'i')
    .toLowerCase()
    .replace(/i\u0307/g, 'i');
}

/** The articles featured on a screen, smaller order first. */
export function articlesForRoute(route: Route, articles: readonly HelpArticle[] = HELP_ARTICLES): HelpArticle[] {
  return articles.filter((a) => a.relatedRoutes.includes(route)).sort(byOrder);
}

/**
 * Articles whose title, summary and body in the locale contain every word of the query, in any
 * order; a blank query answers every article.
 */
export function searchArticles(
  query: string,
  locale: DesktopLocale,
  articles: readonly HelpArticle[] = HELP_ARTICLES,
): HelpArticle[] {
  const words = foldForSearch(query.trim()).split(/\s+/).filter(Boolean);
  const matches =
    words.length === 0
      ? [...articles]
      : articles.filter((article) => {
          const { title, summary, body } = article.i18n[locale];
          const text = foldForSearch([title, summary, ...body].join(' '));
          return words.every((word) => text.includes(word));
        });
  return matches.sort(byOrder);
}
