// The native folder picker answered as a user would: focus it, type the folder into its
// location field and press Return.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

// xdotool matches window names as bytes; letters outside ASCII match as any run.
function namePattern(title: string): string {
  return `^${[...title].map((c) => (/[A-Za-z0-9 ]/.test(c) ? c : '.*')).join('')}$`;
}

/** Chooses `folder` in the picker titled `title`, which the test has just made the program open. */
export async function chooseFolder(display: string, title: string, folder: string) {
  const env = { ...process.env, DISPLAY: display };
  const windows = async (wait: boolean) => {
    const args = ['search', ...(wait ? ['--sync'] : []), '--onlyvisible', '--name', namePattern(title)];
    const { stdout } = await run('xdotool', args, { env, timeout: 60_000 }).catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean);
  };
  if ((await windows(true)).length === 0) throw new Error(`no folder picker titled "${title}" appeared`);
  // A picker that has just been mapped may drop the first keys: try again while it is open.
  for (let attempt = 0; attempt < 5; attempt += 1) {
    const id = (await windows(false)).at(-1);
    if (id === undefined) return;
    await run('xdotool', ['windowfocus', '--sync', id], { env, timeout: 10_000 }).catch(() => undefined);
    // The picker opens on its recent places, where a typed location is not taken.
    await run('xdotool', ['key', '--clearmodifiers', 'alt+Home', 'ctrl+l', 'ctrl+a'], { env, timeout: 10_000 });
    await run('xdotool', ['type', '--delay', '15', `${folder.replace(/\/+$/, '')}/`], { env, timeout: 30_000 });
    await pause(300);
    // Delete drops a child's name that the field may offer after the closing "/".
    await run('xdotool', ['key', 'Delete'], { env, timeout: 10_000 });
    await pause(300);
    await run('xdotool', ['key', 'Return'], { env, timeout: 10_000 });
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline) {
      if ((await windows(false)).length === 0) return;
      await pause(200);
    }
  }
  throw new Error(`the folder picker titled "${title}" did not take ${folder}`);
}
