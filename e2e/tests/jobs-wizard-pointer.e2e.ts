// The job wizard under a real pointer: a double click on "Create Job" whose answer is slow and
// fails. The first press sends the job; the second, some 85 ms later, comes while the request
// is out and must land on the same spot of the footer, and do nothing there: no second
// request, no "Cancel". The user stays on the summary with what they typed and the error.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { en, tr } from '@velmora/shared';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { E2E_WAIT_MS } from '../harness/limits';
import { click, control, createMasterPassword, DEMO, receivedRequests, signIn, type, waitText } from '../harness/ui';

const run = promisify(execFile);
const MASTER = 'kirmizi-kalem-defter-3';
const REFUSAL = 'Görev şu an kaydedilemedi (deneme)';

type Box = { left: number; top: number; width: number; height: number };
/** The footer's buttons and the mode switch, as the window lays them out. */
type Layout = Record<'back' | 'cancel' | 'create' | 'simple' | 'advanced', Box>;
/**
 * A press as the page saw it: where, with which count, on what, the layout at that moment, and
 * the text that was selected once the button went up.
 */
type Press = { detail: number; x: number; y: number; on: string; busy: boolean; layout: Layout; selected: string };

function xdotool(...args: string[]) {
  return run('xdotool', args, { env: { ...process.env, DISPLAY: inject('display') }, timeout: E2E_WAIT_MS });
}

/**
 * Installs, once per page, a record of every press (taken before any handler of the page runs)
 * and of the pointer's last position, and returns the layout now.
 */
async function watchPresses(app: App, labels: Record<keyof Layout, string>): Promise<Layout> {
  return (await app.browser.execute((names: Record<string, string>) => {
    const w = window as unknown as { __layout?: () => unknown; __presses?: Record<string, unknown>[]; __pointer?: unknown };
    const buttonNamed = (text: string) =>
      [...document.querySelectorAll('button')].find((b) => (b.textContent ?? '').replace('← ', '').trim() === text);
    const create = () => document.querySelector('[data-testid="wizard-next"]') as HTMLButtonElement;
    const box = (el: Element | undefined) => {
      const r = el!.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    };
    if (w.__layout === undefined) {
      w.__layout = () => ({
        back: box(buttonNamed(names.back!)),
        cancel: box(buttonNamed(names.cancel!)),
        create: box(create()),
        simple: box(buttonNamed(names.simple!)),
        advanced: box(buttonNamed(names.advanced!)),
      });
      w.__presses = [];
      window.addEventListener(
        'mousedown',
        (e) => {
          const target = e.target as Element;
          const button = target.closest('button');
          w.__presses!.push({
            detail: e.detail,
            x: e.clientX,
            y: e.clientY,
            on: button ? button.getAttribute('data-testid') ?? (button.textContent ?? '').trim() : target.tagName,
            // The button is off from the press that sends until the answer.
            busy: create()?.disabled === true,
            layout: w.__layout!(),
          });
        },
        true,
      );
      window.addEventListener(
        'mouseup',
        () => {
          const last = w.__presses!.at(-1);
          if (last) last.selected = document.getSelection()?.toString() ?? '';
        },
        true,
      );
      window.addEventListener('mousemove', (e) => (w.__pointer = { x: e.clientX, y: e.clientY }), true);
    }
    w.__presses!.length = 0;
    return w.__layout();
  }, labels)) as Layout;
}

async function posts() {
  return (await receivedRequests('/v1/backup-jobs')).filter((r) => r.method === 'POST');
}

async function presses(app: App): Promise<Press[]> {
  return (await app.browser.execute(() => (window as unknown as { __presses: unknown[] }).__presses)) as Press[];
}

let calibrations = 0;

/**
 * Where the page's top left corner is on the screen: the pointer is moved to a point inside the
 * window, a new one each time so that it does move, and the page says where it saw it.
 */
async function pageOrigin(app: App): Promise<{ x: number; y: number }> {
  const win = await app.browser.getWindowRect();
  calibrations += 1;
  const at = { x: Math.round(win.x + win.width / 2) + (calibrations % 20), y: Math.round(win.y + win.height / 2) };
  await app.browser.execute(() => delete (window as unknown as { __pointer?: unknown }).__pointer);
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
  let seen: { x: number; y: number } | null = null;
  await app.browser.waitUntil(
    async () => {
      seen = (await app.browser.execute(() => (window as unknown as { __pointer?: { x: number; y: number } }).__pointer ?? null)) as
        | { x: number; y: number }
        | null;
      return seen !== null;
    },
    { timeout: E2E_WAIT_MS, timeoutMsg: 'the page never saw the pointer move' },
  );
  return { x: at.x - seen!.x, y: at.y - seen!.y };
}

/** Two real presses of the first button, 85 ms apart, at the centre of `box`. */
async function doubleClickAt(app: App, box: Box) {
  const origin = await pageOrigin(app);
  const x = Math.round(origin.x + box.left + box.width / 2);
  const y = Math.round(origin.y + box.top + box.height / 2);
  await xdotool('mousemove', '--sync', String(x), String(y), 'click', '--repeat', '2', '--delay', '85', '1');
}

describe.each([
  ['en', { LANG: 'en_US.UTF-8', LANGUAGE: 'en' }, en.desktop.jobs.wizard],
  ['tr', { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' }, tr.desktop.jobs.wizard],
] as const)('the job wizard in %s, under a real pointer', (_locale, env, texts) => {
  let app: App | undefined;

  beforeAll(async () => {
    await control('POST', 'reset', { data: true });
    app = await launchApp({ env });
    await waitForInterface(app.browser);
    await signIn(app, DEMO);
    await createMasterPassword(app, MASTER);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('takes a double click on "Create Job" during a slow failure as one press: same footer, one request, form and error kept', async () => {
    await click(app!, '[data-testid="nav-jobs"]');
    await click(app!, '[data-testid="jobs-new"]');
    await click(app!, '[data-type-card="folder"]');
    await click(app!, '[data-testid="wizard-next"]');
    await type(app!, 'input[name="jobName"]', 'Fatura arşivi');
    await type(app!, 'input[name="folderPath"]', 'C:\\Ofis\\Faturalar');
    await click(app!, 'button=+ Ekle');
    await click(app!, '[data-testid="wizard-next"]');
    await click(app!, '[data-testid="wizard-next"]');
    await (await app!.browser.$('[data-testid="summary"]')).waitForDisplayed({ timeout: E2E_WAIT_MS });
    // Two frames, so that the summary's layout has settled before it is measured.
    await app!.browser.executeAsync((done: () => void) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

    const before = await watchPresses(app!, {
      back: texts.back,
      cancel: texts.cancel,
      create: texts.save,
      simple: texts.modeSimple,
      advanced: texts.modeAdvanced,
    });
    await control('DELETE', 'requests');
    await control('POST', 'faults', {
      path: '/v1/backup-jobs',
      method: 'POST',
      status: 500,
      // Held until both presses are in, however slowly a busy machine delivers them.
      hold: true,
      json: { error: { code: 'INJECTED_FAULT', message: REFUSAL } },
    });
    await doubleClickAt(app!, before.create);
    await app!.browser.waitUntil(async () => (await presses(app!)).length >= 2, {
      timeout: E2E_WAIT_MS,
      timeoutMsg: 'the page never saw both presses',
    });
    await control('DELETE', 'faults');
    await app!.browser.waitUntil(async () => (await posts()).some((r) => r.status !== null), {
      timeout: E2E_WAIT_MS,
      timeoutMsg: 'the job request was never answered',
    });

    const [first, second, ...more] = await presses(app!);
    expect(more).toEqual([]);
    expect(first).toMatchObject({ detail: 1, on: 'wizard-next', busy: false, layout: before });
    // The second press came while the request was out, on the spot of the first, where the
    // footer had not moved: whatever is under it there, it is not "Cancel".
    expect(second).toMatchObject({ detail: 2, x: first!.x, y: first!.y, busy: true });
    expect(second!.layout).toEqual(before);
    expect(second!.on).not.toBe(texts.cancel);
    // Nor does the double click mark the footer's text as selected.
    expect(second!.selected).toBe('');
    await waitText(app!, REFUSAL);

    const summary = (await app!.browser.execute(() => document.querySelector<HTMLElement>('[data-testid="summary"]')?.innerText ?? '')) as string;
    expect(summary).toContain('Fatura arşivi');
    expect(summary).toContain('1 adet');
    expect((await posts()).map((r) => r.status)).toEqual([500]);

    // What they typed is all there on the way back.
    await click(app!, `button=← ${texts.back}`);
    await click(app!, `button=← ${texts.back}`);
    expect(await (await app!.browser.$('input[name="jobName"]')).getValue()).toBe('Fatura arşivi');
    await waitText(app!, 'C:\\Ofis\\Faturalar');
  });
});
