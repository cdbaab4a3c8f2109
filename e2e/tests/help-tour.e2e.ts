// The guided tour and the help center in the real program: the tour opens over the chrome until
// it is finished, Escape puts away only the layer on top, and the help center opens with F1 and
// finds articles with Turkish letters.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Key } from 'webdriverio';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { click, completeSetup, control, signInAndUnlock, waitText } from '../harness/ui';

const MASTER = 'yesil-cinar-agaci-77';
const TURKISH = { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' };

async function tourStep(app: App): Promise<string | null> {
  return (await app.browser.execute(
    () => document.querySelector('[data-testid="onboarding-tour"]')?.getAttribute('data-step') ?? null,
  )) as string | null;
}

async function waitTourStep(app: App, step: string) {
  await app.browser.waitUntil(async () => (await tourStep(app)) === step, {
    timeoutMsg: `the tour never showed step ${step}`,
  });
}

async function resultIds(app: App): Promise<string[]> {
  return (await app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="help-results"] [data-article]')].map((el) => el.getAttribute('data-article')),
  )) as string[];
}

async function drawerShown(app: App): Promise<boolean> {
  return (await app.browser.execute(() => document.querySelector('[data-testid="help-drawer"]') !== null)) as boolean;
}

async function untilDrawer(app: App, shown: boolean) {
  await app.browser.waitUntil(async () => (await drawerShown(app)) === shown, {
    timeoutMsg: `the help drawer never became ${shown ? 'shown' : 'hidden'}`,
  });
}

async function untilSearchFocused(app: App) {
  await app.browser.waitUntil(
    async () =>
      (await app.browser.execute(
        () => document.activeElement === document.querySelector('[data-testid="help-drawer"] input'),
      )) as boolean,
    { timeoutMsg: 'the search field never took the focus' },
  );
}

describe('tour and help center', () => {
  let app: App | undefined;
  let home = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: false });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('opens the tour over the chrome after set-up, and Escape only puts it away, layer by layer', async () => {
    app = await launchApp({ env: TURKISH });
    home = app.home;
    await waitForInterface(app.browser);
    await completeSetup(app, MASTER, { tour: true });

    await waitTourStep(app, '1');
    await waitText(app, "Velmora'ya hoş geldiniz");
    // F1 opens the help center under the tour, and its search field takes the focus.
    await app.browser.keys([Key.F1]);
    await untilDrawer(app, true);
    await untilSearchFocused(app);
    await app.browser.keys([Key.Escape]);
    await app.browser.waitUntil(async () => (await tourStep(app!)) === null);
    expect(await drawerShown(app)).toBe(true);
    await app.browser.keys([Key.Escape]);
    await untilDrawer(app, false);
    expect(await app.browser.execute(() => window.localStorage.getItem('velmora:tour:completed'))).toBeNull();
  });

  it('opens the help center with F1 and finds articles whatever the case of I', async () => {
    const { browser } = app!;
    await browser.keys([Key.F1]);
    await untilDrawer(app!, true);
    await waitText(app!, 'Yardım Merkezi');
    // The dashboard's own articles come first.
    expect(
      await browser.execute(() =>
        [...document.querySelectorAll('[data-testid="help-featured"] [data-article]')].map((el) => el.getAttribute('data-article')),
      ),
    ).toEqual(['ilk-yedek', 'byos-baglama', 'snapshot-geri-yukle']);

    // The search field has the focus: typing goes there, "?" included.
    await untilSearchFocused(app!);
    await browser.keys([...'İLK YEDEĞ?']);
    expect(await drawerShown(app!)).toBe(true);
    await browser.waitUntil(async () => (await resultIds(app!)).length === 0);
    await browser.keys([Key.Backspace]);
    await browser.waitUntil(async () => JSON.stringify(await resultIds(app!)) === '["ilk-yedek"]', {
      timeoutMsg: 'the search for "İLK YEDEĞ" did not find only the first-backup article',
    });

    await click(app!, '[data-article="ilk-yedek"]');
    await waitText(app!, 'Devamını oku (yeni sekme) →');
    // The link wants a new window, which this program does not open: the drawer stays as it is.
    await click(app!, 'a=Devamını oku (yeni sekme) →');
    expect(await browser.getUrl()).toBe('velmora://localhost/index.html');
    expect(await browser.execute(() => document.querySelector('[data-testid="help-article"]') !== null)).toBe(true);

    await browser.keys([Key.F1]);
    await untilDrawer(app!, false);
    await browser.keys([Key.F1]);
    await untilDrawer(app!, true);
    // Reopened on the list, with the search text kept.
    const value = (await browser.execute(() => (document.querySelector('[data-testid="help-drawer"] input') as HTMLInputElement).value)) as string;
    expect(value).toBe('İLK YEDEĞ');

    // Ctrl+F selects the kept text once; a later opening only focuses it, so typing adds to it.
    await browser.keys([Key.Ctrl, 'f']);
    await browser.keys([Key.F1]);
    await untilDrawer(app!, false);
    await browser.keys([Key.F1]);
    await untilDrawer(app!, true);
    await untilSearchFocused(app!);
    // Past the frame on which the drawer focuses the field a second time.
    await browser.executeAsync((done: () => void) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    await browser.keys(['I']);
    await browser.waitUntil(
      async () =>
        (await browser.execute(() => (document.querySelector('[data-testid="help-drawer"] input') as HTMLInputElement).value)) ===
        'İLK YEDEĞI',
      { timeoutMsg: 'the key typed after reopening did not add to the kept search text' },
    );
    await browser.keys([Key.Escape]);
    await untilDrawer(app!, false);
  });

  it('shows the tour again after the next unlock and keeps it finished after a restart', async () => {
    await app!.stop({ keepHome: true });
    app = await launchApp({ home, env: TURKISH });
    await waitForInterface(app.browser);
    await signInAndUnlock(app, MASTER, { tour: true });

    await waitTourStep(app, '1');
    for (const step of ['2', '3', '4', '5']) {
      await click(app, 'button=İleri');
      await waitTourStep(app, step);
    }
    // Enter on the focused Finish button presses it, as on any button.
    await app.browser.execute(() => {
      const finish = [...document.querySelectorAll('[data-testid="tour-card"] button')].find((b) => b.textContent === 'Bitir');
      (finish as HTMLButtonElement).focus();
    });
    await app.browser.keys([Key.Enter]);
    await app.browser.waitUntil(async () => (await tourStep(app!)) === null, {
      timeoutMsg: 'Enter on the focused Finish button did not finish the tour',
    });
    expect(await app.browser.execute(() => window.localStorage.getItem('velmora:tour:completed'))).toBe('1');

    await app.stop({ keepHome: true });
    app = await launchApp({ home, env: TURKISH });
    await waitForInterface(app.browser);
    await signInAndUnlock(app, MASTER, { tour: true });
    // A page timer set now fires after the chrome's 250 ms tour timer would have.
    await app.browser.executeAsync((done: () => void) => setTimeout(done, 600));
    expect(await tourStep(app)).toBeNull();
  });
});
