import { describe, expect, it } from 'vitest';
import type { Route } from '../store/nav';
import { HELP_ARTICLES, HELP_CATEGORIES, type HelpArticle } from './catalog';
import { articlesForRoute, searchArticles } from './search';

const ids = (articles: HelpArticle[]) => articles.map((a) => a.id);

describe('help catalogue', () => {
  it('holds twelve articles with a title, a summary and three paragraphs in both languages', () => {
    expect(HELP_ARTICLES).toHaveLength(12);
    expect(new Set(ids([...HELP_ARTICLES])).size).toBe(12);
    const categories = HELP_CATEGORIES.map((c) => c.id);
    for (const article of HELP_ARTICLES) {
      expect(categories).toContain(article.category);
      for (const locale of ['tr', 'en'] as const) {
        const text = article.i18n[locale];
        expect(text.title.trim(), article.id).not.toBe('');
        expect(text.summary.trim(), article.id).not.toBe('');
        expect(text.body, article.id).toHaveLength(3);
        for (const paragraph of text.body) expect(paragraph.trim(), article.id).not.toBe('');
      }
    }
  });
});

describe('articlesForRoute', () => {
  it.each<[Route, string[]]>([
    ['dashboard', ['ilk-yedek', 'byos-baglama', 'snapshot-geri-yukle']],
    ['jobs', ['ilk-yedek', 'logo-mikro-eta', 'kopia-hatasi']],
    ['jobs-new', ['ilk-yedek', 'logo-mikro-eta']],
    ['job-detail', ['kopia-hatasi']],
    ['snapshots', ['kopia-hatasi', 'snapshot-geri-yukle']],
    ['restore', ['snapshot-geri-yukle']],
    ['settings', ['byos-baglama', 'devir-paketi']],
    ['backup-new', []],
    ['restore-requests', []],
  ])('%s features %j', (route, expected) => {
    expect(ids(articlesForRoute(route))).toEqual(expected);
  });
});

describe('searchArticles', () => {
  const ALL_BY_ORDER = [
    'ilk-yedek',
    'byos-baglama',
    'master-parola',
    'kvkk-uyumu',
    'logo-mikro-eta',
    'beyanname-yedek',
    'parola-unutuldu',
    'kopia-hatasi',
    'kisayollar',
    'snapshot-geri-yukle',
    'devir-paketi',
    'destek',
  ];

  it.each(['', '   ', '\t\n'])('a blank query %j answers every article by order', (query) => {
    expect(ids(searchArticles(query, 'tr'))).toEqual(ALL_BY_ORDER);
  });

  it('needs every word, in any order and anywhere in the article', () => {
    const forward = ids(searchArticles('  MASTER    PAROLA ', 'tr'));
    expect(forward).toEqual(['master-parola', 'kvkk-uyumu', 'parola-unutuldu', 'devir-paketi', 'destek']);
    expect(ids(searchArticles('parola master', 'tr'))).toEqual(forward);
    expect(ids(searchArticles('master zürafa', 'tr'))).toEqual([]);
  });

  it('searches the texts of the locale asked for', () => {
    expect(ids(searchArticles('shortcuts', 'en'))).toEqual(['kisayollar']);
    expect(ids(searchArticles('shortcuts', 'tr'))).toEqual([]);
  });

  const article = (id: string, text: string): HelpArticle => ({
    id,
    category: 'sss',
    relatedRoutes: [],
    order: 1,
    externalSlug: 'sss/',
    i18n: {
      tr: { title: text, summary: '', body: [] },
      en: { title: '', summary: '', body: [] },
    },
  });

  it.each([
    ['IŞIK', 'Işık Muhasebe ofisi'],
    ['ışık', 'IŞIK MUHASEBE'],
    ['istanbul', 'İstanbul şubesi'],
    ['ISTANBUL', 'İstanbul şubesi'],
    ['İSTANBUL', 'istanbul şubesi'],
    ['istanbul', 'I\u0307stanbul (decomposed dot)'],
    ['KOPIA', 'kopia aracı'],
    ['DİSK', 'disk dolu'],
  ])('%s finds "%s"', (query, text) => {
    expect(ids(searchArticles(query, 'tr', [article('a', text)]))).toEqual(['a']);
  });
});
