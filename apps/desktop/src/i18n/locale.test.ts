import { afterEach, describe, expect, it, vi } from 'vitest';
import { dateLocaleOf, formatDateTime, getInitialLocale, LOCAL_STORAGE_KEY } from './locale';

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

function systemLanguage(language: string) {
  vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(language);
}

describe('getInitialLocale', () => {
  it.each([
    ['en', 'tr-TR', 'en'],
    ['tr', 'en-US', 'tr'],
    [null, 'en-GB', 'en'],
    [null, 'de-DE', 'tr'],
    [null, 'tr-TR', 'tr'],
    [null, 'EN-us', 'en'],
    [null, '', 'tr'],
    ['EN', 'de-DE', 'tr'],
    ['fr', 'en-US', 'en'],
  ])('local storage %s, system %s -> %s', (stored, system, expected) => {
    if (stored !== null) window.localStorage.setItem(LOCAL_STORAGE_KEY, stored);
    systemLanguage(system);
    expect(getInitialLocale()).toBe(expected);
  });

  it('treats unreadable local storage as empty', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    systemLanguage('en-AU');
    expect(getInitialLocale()).toBe('en');
  });
});

describe('date formatting', () => {
  it('uses tr-TR and en-US', () => {
    expect(dateLocaleOf('tr')).toBe('tr-TR');
    expect(dateLocaleOf('en')).toBe('en-US');
    const when = new Date(2024, 0, 31, 14, 5);
    const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long' };
    expect(formatDateTime(when, 'tr', options)).toBe('31 Ocak');
    expect(formatDateTime(when, 'en', options)).toBe('January 31');
  });
});
