// Native GTK boxes of the program are invisible to WebDriver. They are found on the display
// by their window title (xdotool, xprop), and read and answered through the accessibility bus.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { inject } from 'vitest';

import { E2E_WAIT_MS } from './limits';
import { REPO_ROOT } from './paths';
import { waitFor } from './processes';

const run = promisify(execFile);

/** Window title of the program's boxes: its own name, as its main window's. */
export const BOX_TITLE = 'Velmora';
/** The program's name on the accessibility bus. */
const PROGRAM = 'velmora-desktop';

/** What an open box shows: its texts, its buttons in order and its text fields' contents. */
export type Box = { texts: string[]; buttons: string[]; entries: string[] };

function env() {
  return { ...process.env, DISPLAY: inject('display'), DBUS_SESSION_BUS_ADDRESS: inject('dbusAddress') };
}

/** The visible windows that stand above another one (the boxes), newest last. */
async function boxWindows(): Promise<{ id: string; title: string }[]> {
  // xdotool ends with status 1 when nothing matches.
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '.'], { env: env(), timeout: 20_000 }).catch(
    () => ({ stdout: '' }),
  );
  const found: { id: string; title: string }[] = [];
  for (const id of stdout.split('\n').filter(Boolean)) {
    const { stdout: props } = await run('xprop', ['-id', id, 'WM_TRANSIENT_FOR', '_NET_WM_NAME'], {
      env: env(),
      timeout: 10_000,
    }).catch(() => ({ stdout: '' }));
    if (!/WM_TRANSIENT_FOR\(WINDOW\): window id #/.test(props)) continue;
    const title = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)?.[1] ?? '';
    found.push({ id, title: title.replace(/\\(.)/g, '$1') });
  }
  return found;
}

/** The window titles of the boxes on the display. */
export async function boxTitles(): Promise<string[]> {
  return (await boxWindows()).map((w) => w.title);
}

/** The program's open boxes, newest last. */
export async function openBoxes(): Promise<Box[]> {
  const { stdout } = await run('/usr/bin/python3', [path.join(REPO_ROOT, 'e2e/harness/dialogs.py'), 'read', PROGRAM], {
    env: { ...env(), PYTHONDONTWRITEBYTECODE: '1' },
    timeout: 30_000,
  });
  return JSON.parse(stdout) as Box[];
}

/** Waits for a box of the program and answers what it shows. */
export async function waitForBox(timeoutMs = E2E_WAIT_MS): Promise<Box> {
  let boxes: Box[] = [];
  await waitFor('a box of the program', async () => (boxes = await openBoxes().catch(() => [])).length > 0, timeoutMs);
  return boxes.at(-1)!;
}

/** Answers the newest box: writes `text` into its field when given, then accepts or cancels. */
export async function answerBox(answer: { text?: string; accept: boolean }) {
  await run('/usr/bin/python3', [path.join(REPO_ROOT, 'e2e/harness/dialogs.py'), 'answer', PROGRAM, JSON.stringify(answer)], {
    env: { ...env(), PYTHONDONTWRITEBYTECODE: '1' },
    timeout: E2E_WAIT_MS,
  });
}

// A box that was just closed may still be listed for a moment, so a failed attempt is retried
// with a fresh search, until a wait's limit.
export async function answerConfirm(key: 'Return' | 'Escape') {
  const deadline = Date.now() + E2E_WAIT_MS;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      let box: { id: string } | undefined;
      await waitFor('the yes/no box', async () => (box = (await boxWindows()).filter((w) => w.title === BOX_TITLE).at(-1)) !== undefined, deadline - Date.now());
      await run('xdotool', ['windowfocus', '--sync', box!.id], { env: env(), timeout: 10_000 });
      await run('xdotool', ['key', key], { env: env(), timeout: 10_000 });
      return;
    } catch (e) {
      lastError = e;
      await new Promise((r) => setTimeout(r, 300));
    }
  }
  throw lastError;
}
