// Updates in the real program: a build that carries a test update-signing key installs a signed
// update, restarts into it and reports the new version; a tampered update and a download that
// does not move are refused; a genuine release replayed under a newer version is not offered;
// the release build, whose only endpoint is the development service's plain http, looks for no
// update.
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { launchApp, openSession, waitForInterface, type App } from '../harness/app';
import { DESKTOP_BINARY, REPO_ROOT } from '../harness/paths';
import { answers, freePort, start, waitFor, type Started } from '../harness/processes';
import { click, completeSetup, control, receivedRequests, type, waitText } from '../harness/ui';

const TEST_BUILD = path.join(REPO_ROOT, 'build/updater-test');
const TEST_PROGRAM = path.join(TEST_BUILD, 'velmora-desktop');
const NEXT_PROGRAM = path.join(TEST_BUILD, 'velmora-desktop-next');
const SIGNING_KEY = path.join(TEST_BUILD, 'keys/update-signing.key');
const MASTER = 'guncel-surum-2026';
const ENGLISH = { LANG: 'en_US.UTF-8', LANGUAGE: 'en' };

const sha256 = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex');

/** A folder holding a copy of `program` and the Kopia stand-in, as an installation would. */
function install(program: string): { dir: string; exe: string } {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmora-e2e-install-'));
  const exe = path.join(dir, 'velmora-desktop');
  copyFileSync(program, exe);
  copyFileSync(path.join(path.dirname(program), 'kopia'), path.join(dir, 'kopia'));
  return { dir, exe };
}

/** Signs in and passes the set-up wizard, in the interface's language. */
async function reachChrome(app: App) {
  await waitForInterface(app.browser);
  await completeSetup(app, MASTER);
}

/** The running process started from `exe` (not from a file that has been replaced since). */
function processOf(exe: string): number | undefined {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === exe) return Number(entry);
    } catch {
      /* gone, or not ours to read */
    }
  }
  return undefined;
}

/** A WebDriver session on a program that is already running with automation on. */
async function attach(pid: number): Promise<{ browser: WebdriverIO.Browser; driver: Started }> {
  // Right after the new program file shows in /proc, the kernel may not have set up its
  // environment yet: read it until the inspector address is there.
  const inspector = () => {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      return environ.find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1];
    } catch {
      return undefined;
    }
  };
  await waitFor('the restarted program to carry its inspector address', async () => inspector() !== undefined);
  const target = inspector()!;
  const port = await freePort();
  const driver = start('WebKitWebDriver', [`--port=${port}`, `--target=${target}`]);
  await waitFor('WebKitWebDriver', () => answers(`http://127.0.0.1:${port}/status`));
  // The driver connects to the running program instead of starting one.
  const browser = await openSession(port);
  return { browser, driver };
}

async function reportedVersion(browser: WebdriverIO.Browser): Promise<string> {
  return (await browser.executeAsync((done: (v: string) => void) => {
    const ipc = (window as unknown as { __VELMORA_IPC__: { invoke(k: string, a: unknown): Promise<string> } })
      .__VELMORA_IPC__;
    void ipc.invoke('plugin:app|version', {}).then(done, (e: Error) => done(`error: ${e.message}`));
  })) as string;
}

describe('updates', () => {
  let app: App | undefined;
  let installed: { dir: string; exe: string } | undefined;
  const cleanups: (() => Promise<void>)[] = [];

  beforeEach(async () => {
    for (const file of [TEST_PROGRAM, NEXT_PROGRAM, SIGNING_KEY]) {
      if (!existsSync(file)) throw new Error(`${file} is missing; build it with scripts/build updater-test`);
    }
    await control('POST', 'reset', { data: false });
  });
  afterEach(async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup().catch(() => undefined);
    await app?.stop();
    app = undefined;
    if (installed) rmSync(installed.dir, { recursive: true, force: true });
    installed = undefined;
  });

  it('installs a signed update, restarts into it and reports the new version', async () => {
    await control('POST', 'update', { offer: 'good', file: NEXT_PROGRAM, secretKeyFile: SIGNING_KEY });
    installed = install(TEST_PROGRAM);
    app = await launchApp({ binary: installed.exe, env: ENGLISH });
    await reachChrome(app);

    const banner = await app.browser.$('[data-testid="update-banner"]');
    await banner.waitForDisplayed();
    expect(await banner.getText()).toContain(
      'Velmora has been updated. Version 0.2.0 is ready — update now? (1-2 min; active jobs are unaffected.)',
    );
    const checks = await receivedRequests('/v1/desktop/update/linux/x86_64/0.1.0');
    expect(checks.map((r) => r.method)).toEqual(['GET']);

    const pid = processOf(installed.exe);
    expect(pid).toBeDefined();
    await click(app, 'button=Update now');
    await waitText(app, 'Ready. The app will restart in a few seconds.');
    expect(sha256(installed.exe)).toBe(sha256(NEXT_PROGRAM));
    expect(readdirSync(installed.dir).sort()).toEqual(['kopia', 'velmora-desktop']);

    // The restart runs the new file in the same process.
    await waitFor('the program to restart into the update', async () => processOf(installed!.exe) === pid);
    const session = await attach(pid!);
    cleanups.push(async () => {
      await session.browser.deleteSession().catch(() => undefined);
      await session.driver.stop();
    });
    await waitForInterface(session.browser);
    expect(await reportedVersion(session.browser)).toBe('0.2.0');
  });

  it('refuses a tampered update and leaves the program as it was', async () => {
    await control('POST', 'update', { offer: 'tampered', file: NEXT_PROGRAM, secretKeyFile: SIGNING_KEY });
    installed = install(TEST_PROGRAM);
    const before = sha256(installed.exe);
    app = await launchApp({ binary: installed.exe, env: ENGLISH });
    await reachChrome(app);

    await click(app, 'button=Update now');
    await waitText(app, 'Update failed: signature check failed: the downloaded file does not match its signature');
    expect(await receivedRequests('/v1/desktop/update-files/velmora-desktop-next')).toHaveLength(1);
    expect(sha256(installed.exe)).toBe(before);
    expect(readdirSync(installed.dir).sort()).toEqual(['kopia', 'velmora-desktop']);

    // The error text wraps between words, never inside one.
    const wrap = (await app.browser.execute(() => {
      const span = document.querySelector('[data-testid="update-banner"] span.font-mono') as HTMLElement;
      const style = getComputedStyle(span);
      const text = span.firstChild as Text;
      const split: string[] = [];
      for (const m of text.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(text, m.index!);
        range.setEnd(text, m.index! + m[0].length);
        if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) split.push(m[0]);
      }
      return { wordBreak: style.wordBreak, overflowWrap: style.overflowWrap, split };
    })) as { wordBreak: string; overflowWrap: string; split: string[] };
    expect(wrap).toEqual({ wordBreak: 'normal', overflowWrap: 'anywhere', split: [] });

    await click(app, 'button=Dismiss');
    await app.browser.waitUntil(async () => !(await app!.browser.$('[data-testid="update-banner"]').isExisting()));
    const snooze = (await app.browser.execute(() => localStorage.getItem('velmora:updater:next-check-at'))) as string;
    expect(Date.parse(snooze) - Date.now()).toBeGreaterThan(23 * 3600_000);
  });

  it('does not offer a genuine older release under a newer version, and downloads nothing', async () => {
    // The program's own signed release (0.1.0), replayed as 0.3.0.
    await control('POST', 'update', {
      offer: 'good',
      file: TEST_PROGRAM,
      secretKeyFile: SIGNING_KEY,
      version: '0.3.0',
      signedVersion: '0.1.0',
    });
    installed = install(TEST_PROGRAM);
    const before = readFileSync(installed.exe);
    app = await launchApp({ binary: installed.exe, env: ENGLISH });
    await reachChrome(app);

    // The check answers "no update" once it has read the offer's signature, and says why.
    await waitFor('the check to refuse the offer', async () => app!.output().includes('update not offered'));
    expect(app.output().match(/update not offered/g)).toHaveLength(1);
    expect(app.output()).toContain(
      'version=0.3.0 reason=signature check failed: the update is signed as version 0.1.0, but offered as version 0.3.0',
    );
    expect((await receivedRequests('/v1/desktop/update/linux/x86_64/0.1.0')).length).toBeGreaterThan(0);
    expect(await app.browser.$('[data-testid="update-banner"]').isExisting()).toBe(false);
    expect(await receivedRequests('/v1/desktop/update-files/velmora-desktop')).toEqual([]);
    expect(readFileSync(installed.exe).equals(before)).toBe(true);
    expect(readdirSync(installed.dir).sort()).toEqual(['kopia', 'velmora-desktop']);
  });

  it('ends a download that does not move in a failure the banner can dismiss', async () => {
    await control('POST', 'update', { offer: 'good', file: NEXT_PROGRAM, secretKeyFile: SIGNING_KEY });
    // The server takes the request and sends nothing for two minutes.
    await control('POST', 'faults', { path: '/v1/desktop/update-files/velmora-desktop-next', delayMs: 120_000 });
    installed = install(TEST_PROGRAM);
    const before = sha256(installed.exe);
    // The rate floor judged over two seconds instead of a minute.
    app = await launchApp({ binary: installed.exe, env: { ...ENGLISH, VELMORA_UPDATER_RATE_WINDOW_MS: '2000' } });
    await reachChrome(app);

    await click(app, 'button=Update now');
    await waitText(app, 'Update failed: download failed: the server sent less than 10 KiB/s on average over 2 s');
    expect(sha256(installed.exe)).toBe(before);
    expect(readdirSync(installed.dir).sort()).toEqual(['kopia', 'velmora-desktop']);
    await click(app, 'button=Dismiss');
    await app.browser.waitUntil(async () => !(await app!.browser.$('[data-testid="update-banner"]').isExisting()));
  });

  it('the release build, whose endpoint is plain http, has the updater off', async () => {
    await control('POST', 'update', { offer: 'good', file: NEXT_PROGRAM, secretKeyFile: SIGNING_KEY });
    installed = install(DESKTOP_BINARY);
    const before = sha256(installed.exe);
    app = await launchApp({ binary: installed.exe, env: { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' } });
    await reachChrome(app);

    await waitFor('the updater to say why it is off', async () => app!.output().includes('updater off:'));
    expect(app.output().match(/updater off: updates are fetched over https only/g)).toHaveLength(1);
    expect(await app.browser.$('[data-testid="update-banner"]').isExisting()).toBe(false);
    expect(await receivedRequests('/v1/desktop/update/linux/x86_64/0.1.0')).toEqual([]);
    expect(sha256(installed.exe)).toBe(before);
  });
});
