// The page's alert, confirm and prompt in the real program: the host shows them as its own
// boxes under the program's name (never the page's internal address), with GTK's buttons in
// the desktop's language, and a NUL in the page's text shown as "\0" with the rest of the text.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { answerBox, BOX_TITLE, boxTitles, openBoxes, waitForBox } from '../harness/nativeDialogs';
import { waitFor } from '../harness/processes';

type Answered = { answer?: unknown };

/** Opens a box from a task of the page's own (a prompt blocks the driver command that opens it). */
async function open(app: App, kind: 'alert' | 'confirm' | 'prompt', ...args: string[]) {
  await app.browser.execute(
    (kind, args) => {
      const w = window as unknown as Answered;
      delete w.answer;
      setTimeout(() => {
        const fn = window[kind] as (...a: string[]) => unknown;
        void Promise.resolve(fn(...args)).then((v) => (w.answer = v ?? null));
      });
    },
    kind,
    args,
  );
  return waitForBox();
}

async function answered(app: App): Promise<unknown> {
  await waitFor('the box to close', async () => (await openBoxes()).length === 0);
  let answer: unknown;
  await app.browser.waitUntil(async () => (answer = await app.browser.execute(() => (window as unknown as Answered).answer)) !== undefined, {
    timeoutMsg: 'the page got no answer',
  });
  return answer;
}

describe('script dialogs', () => {
  let app: App;

  beforeAll(async () => {
    app = await launchApp({ env: { LANG: 'en_US.UTF-8', LANGUAGE: '' } });
    await waitForInterface(app.browser);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('shows the prompt under the program name; OK gives the text, cancel gives null', async () => {
    const box = await open(app, 'prompt', 'Görünüm adı', 'öneri');
    expect(box).toMatchObject({ buttons: ['Cancel', 'OK'], entries: ['öneri'] });
    expect(box.texts).toContain('Görünüm adı');
    expect(await boxTitles()).toEqual([BOX_TITLE]);
    await answerBox({ text: 'Yıl sonu', accept: true });
    expect(await answered(app)).toBe('Yıl sonu');

    await open(app, 'prompt', 'Görünüm adı', 'öneri');
    await answerBox({ accept: false });
    expect(await answered(app)).toBeNull();
  });

  it('shows alert and confirm under the program name with GTK buttons, and a NUL as \\0', async () => {
    const cases = [
      { kind: 'alert', message: 'a\u0000b', shown: 'a\\0b', buttons: ['OK'], answer: null },
      { kind: 'confirm', message: 'silinsin\u0000mi?', shown: 'silinsin\\0mi?', buttons: ['No', 'Yes'], answer: true },
      { kind: 'prompt', message: 'ad\u0000soyad', shown: 'ad\\0soyad', buttons: ['Cancel', 'OK'], answer: '' },
    ] as const;
    for (const c of cases) {
      const box = await open(app, c.kind, c.message);
      expect(box.texts, c.kind).toContain(c.shown);
      expect(box.buttons, c.kind).toEqual(c.buttons);
      expect(await boxTitles(), c.kind).toEqual([BOX_TITLE]);
      await answerBox({ accept: true });
      expect(await answered(app), c.kind).toBe(c.answer);
    }
  });
});
