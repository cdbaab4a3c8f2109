// Another program's window, to put the program under test in the background.
import { inject } from 'vitest';

import { waitFor } from './processes';
import { startPythonHelper } from './python-helper';

export type OtherWindow = { xid: string; stop: () => Promise<void> };

/** Opens the window and waits until it is on the screen. */
export async function openOtherWindow(): Promise<OtherWindow> {
  const helper = startPythonHelper('other-window.py', { DISPLAY: inject('display') });
  try {
    await waitFor('the other window', async () => helper.lines().length > 0);
  } catch (e) {
    await helper.stop();
    throw new Error(`${(e as Error).message}\n${helper.output()}`);
  }
  return { xid: helper.lines()[0]!.trim(), stop: helper.stop };
}
