// Language choice and navigation in the real program: the header's switcher relabels the
// navigation and the document language, the choice survives a restart, and every navigation
// button shows its page.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { click, control, DEMO, signIn, type, waitForChrome, waitText } from '../harness/ui';

const MASTER = 'mavi-deniz-kabugu-42';

const LABELS = {
  en: ['Dashboard', 'Backup Jobs', 'New Backup', 'Backups', 'Restore', 'Restore Requests', 'Settings'],
  tr: ['Panel', 'Yedek Görevleri', 'Yeni Yedek', 'Yedekler', 'Geri Yükle', 'Geri Yükle İstekleri', 'Ayarlar'],
};

async function navLabels(app: App): Promise<string[]> {
  return (await app.browser.execute(() =>
    [...document.querySelectorAll('header nav button')].map((b) => (b.firstChild?.textContent ?? '').trim()),
  )) as string[];
}

/** Waits until the list box option of `locale` holds the keyboard focus. */
async function focusOn(app: App, locale: string) {
  await app.browser.waitUntil(
    async () => (await app.browser.execute(() => document.activeElement?.getAttribute('data-locale') ?? null)) === locale,
    { timeoutMsg: `the option ${locale} never took the focus` },
  );
}

async function htmlLang(app: App): Promise<string> {
  return (await app.browser.execute(() => document.documentElement.lang)) as string;
}

describe('language and navigation', () => {
  let app: App | undefined;
  let home = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: false });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('switches the navigation and <html lang> from English to Turkish', async () => {
    app = await launchApp({ env: { LANG: 'en_US.UTF-8', LANGUAGE: 'en' } });
    home = app.home;
    await waitForInterface(app.browser);
    await signIn(app);

    await waitText(app, 'Create master password');
    await type(app, 'input[name="masterPassword"]', MASTER);
    await type(app, 'input[name="masterConfirm"]', MASTER);
    await click(app, 'button[type="submit"]');
    await (await app.browser.$('[data-testid="recovery-key"]')).waitForDisplayed();
    await click(app, 'input[type="checkbox"]');
    await click(app, 'button=Continue');
    await click(app, 'button=Prepare repository and go to dashboard');
    await waitForChrome(app);

    expect(await navLabels(app)).toEqual(LABELS.en);
    expect(await htmlLang(app)).toBe('en');

    // From the keyboard, as the list box expects: Enter opens it on the current language,
    // ArrowUp moves to Türkçe, Enter chooses it and gives the focus back to the button.
    const switcher = await app.browser.$('[data-testid="locale-switcher"]');
    await app.browser.execute(() => (document.querySelector('[data-testid="locale-switcher"]') as HTMLElement).focus());
    await app.browser.keys(['Enter']);
    await (await app.browser.$('[role="listbox"]')).waitForDisplayed();
    await focusOn(app, 'en');
    await app.browser.keys(['ArrowUp']);
    await focusOn(app, 'tr');
    await app.browser.keys(['Enter']);
    await app.browser.waitUntil(async () => (await navLabels(app!))[0] === 'Panel', {
      timeoutMsg: 'the navigation stayed in English',
    });
    expect(await navLabels(app)).toEqual(LABELS.tr);
    expect(await htmlLang(app)).toBe('tr');
    expect(await switcher.isFocused()).toBe(true);
    expect(await app.browser.$('[role="listbox"]').isExisting()).toBe(false);

    const settings = path.join(home, '.local/share/com.velmora.desktop/velmora.settings.json');
    await app.browser.waitUntil(async () => existsSync(settings));
    expect(JSON.parse(readFileSync(settings, 'utf8'))).toMatchObject({ locale: 'tr' });
  });

  it('shows each page from its navigation button', async () => {
    const ids = ['jobs', 'backup-new', 'snapshots', 'restore', 'restore-requests', 'settings', 'dashboard'];
    for (const id of ids) {
      await click(app!, `[data-testid="nav-${id}"]`);
      const button = await app!.browser.$(`[data-testid="nav-${id}"]`);
      await app!.browser.waitUntil(async () => (await button.getAttribute('aria-current')) === 'page', {
        timeoutMsg: `${id} never became the current page`,
      });
      if (id !== 'dashboard') {
        const title = LABELS.tr[['dashboard', 'jobs', 'backup-new', 'snapshots', 'restore', 'restore-requests', 'settings'].indexOf(id)]!;
        const main = (await app!.browser.execute(() => document.querySelector('main')?.innerText ?? '')) as string;
        expect(main.toLocaleLowerCase('tr')).toContain(title.toLocaleLowerCase('tr'));
      }
    }
  });

  it('keeps Turkish after a restart even with an English system language', async () => {
    await app!.stop({ keepHome: true });
    app = await launchApp({ home, env: { LANG: 'en_US.UTF-8', LANGUAGE: 'en' } });
    await waitForInterface(app.browser);
    await signIn(app);
    await waitText(app, 'Master parolanızı girin');
    await type(app, 'input[name="masterPassword"]', MASTER);
    await click(app, 'button[type="submit"]');
    await waitForChrome(app);
    expect(await navLabels(app)).toEqual(LABELS.tr);
    expect(await htmlLang(app)).toBe('tr');
  });
});
