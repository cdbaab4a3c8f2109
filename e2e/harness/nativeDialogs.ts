// Native GTK dialogs of the program are invisible to WebDriver: they are found by their window
// title and answered with the keyboard through xdotool.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { inject } from 'vitest';

const run = promisify(execFile);

/** Window title of the program's yes/no question. */
export const CONFIRM_TITLE = 'Onay';

// A box that was just closed may still be listed for a moment, so a failed attempt is retried
// with a fresh search.
export async function answerConfirm(key: 'Return' | 'Escape') {
  const env = { ...process.env, DISPLAY: inject('display') };
  let lastError: unknown;
  for (let attempt = 0; attempt < 5; attempt += 1) {
    try {
      const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', `^${CONFIRM_TITLE}$`], {
        env,
        timeout: 20_000,
      });
      const id = stdout.trim().split('\n').at(-1)!;
      await run('xdotool', ['windowfocus', '--sync', id], { env, timeout: 10_000 });
      await run('xdotool', ['key', key], { env, timeout: 10_000 });
      return;
    } catch (e) {
      lastError = e;
      await new Promise((r) => setTimeout(r, 300));
    }
  }
  throw lastError;
}
