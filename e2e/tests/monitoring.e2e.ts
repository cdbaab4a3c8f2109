// Error monitoring in the real program: a build with a monitoring key sends one event for each
// error thrown in the page to the collector that the key names, with nothing secret in it; the
// release build, which has no key, never loads the monitoring client and its page policy does
// not admit the collector.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { startCollector, type Collector } from '../harness/monitoringCollector';
import { REPO_ROOT } from '../harness/paths';
import { control, DEMO, signIn, type, waitText } from '../harness/ui';

const TEST_BUILD = path.join(REPO_ROOT, 'build/monitoring-test');
const TEST_PROGRAM = path.join(TEST_BUILD, 'velmora-desktop');
const KEY_FILE = path.join(TEST_BUILD, 'monitoring-key');
const MASTER = 'gizli-kasa-defteri-31';
const TURKISH = { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' };

/** Signs in and types the master password without sending it: secrets the page now holds. */
async function holdSecrets(app: App) {
  await waitForInterface(app.browser);
  await signIn(app);
  await waitText(app, 'Master parola oluşturun');
  await type(app, 'input[name="masterPassword"]', MASTER);
}

/** An error that nothing in the page catches, as a fault of the interface would be. */
async function throwInPage(app: App, message: string) {
  await app.browser.execute((m: string) => {
    setTimeout(() => {
      throw new Error(m);
    });
  }, message);
}

/** Whether the monitoring client's code has run in the page (it leaves its carrier object). */
async function clientLoaded(app: App): Promise<boolean> {
  return (await app.browser.execute(() => '__SENTRY__' in window)) as boolean;
}

/** A request from the page to the collector: "sent", or "blocked" when the policy refuses it. */
async function postFromPage(app: App, url: string): Promise<string> {
  return (await app.browser.executeAsync((u: string, done: (r: string) => void) => {
    fetch(u, { method: 'POST', body: 'probe' }).then(
      () => done('sent'),
      () => done('blocked'),
    );
  }, url)) as string;
}

function exceptionValues(event: Record<string, unknown>): string[] {
  const values = (event.exception as { values?: { value?: string }[] } | undefined)?.values ?? [];
  return values.map((v) => v.value ?? '');
}

describe('error monitoring', () => {
  let app: App | undefined;
  let collector: Collector | undefined;
  let key = '';

  beforeAll(async () => {
    for (const file of [TEST_PROGRAM, KEY_FILE]) {
      if (!existsSync(file)) throw new Error(`${file} is missing; build it with scripts/build monitoring-test`);
    }
    key = readFileSync(KEY_FILE, 'utf8').trim();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    await collector?.close();
    collector = undefined;
  });

  const collectorOrigin = () => new URL(key).origin;

  it('a build with a key sends one event per thrown error, without secrets', async () => {
    collector = await startCollector(Number(new URL(key).port));
    await control('POST', 'reset', { data: false });
    app = await launchApp({ binary: TEST_PROGRAM, env: TURKISH });
    await holdSecrets(app);
    await app.browser.waitUntil(() => clientLoaded(app!), {
      timeoutMsg: 'the monitoring client never loaded',
    });

    for (const probe of ['monitoring-probe-1', 'monitoring-probe-2']) {
      await throwInPage(app, probe);
      await app.browser.waitUntil(async () => collector!.events().some((e) => exceptionValues(e).includes(probe)), {
        timeoutMsg: `no event for ${probe} reached the collector`,
      });
    }
    // Each error once, and nothing else reported as an error.
    expect(collector.events().map(exceptionValues)).toEqual([['monitoring-probe-1'], ['monitoring-probe-2']]);

    const [event] = collector.events();
    expect(event).toMatchObject({ environment: 'production', level: 'error' });
    expect(event!.user ?? {}).not.toHaveProperty('email');
    // Stack frames name the interface's own script files, without folders or origin.
    const frames = (event!.exception as { values: { stacktrace?: { frames?: { filename?: string }[] } }[] }).values
      .flatMap((v) => v.stacktrace?.frames ?? [])
      .filter((f) => f.filename !== '[native code]');
    expect(frames.length).toBeGreaterThan(0);
    for (const { filename } of frames) expect(existsSync(path.join(TEST_BUILD, 'dist/assets', filename ?? '-'))).toBe(true);
    // Sent to the key's project, under its public key.
    const { username, pathname } = new URL(key);
    for (const envelope of collector.envelopes()) {
      expect(envelope.url).toMatch(new RegExp(`^/api${pathname}/envelope/\\?(.*&)?sentry_key=${username}(&|$)`));
    }

    const everything = collector.envelopes().map((e) => e.raw).join('\n');
    for (const secret of [DEMO.password, MASTER, DEMO.email, 'Bearer ', 'access_token']) {
      expect(everything, `the events hold ${secret}`).not.toContain(secret);
    }
  });

  it('the release build loads no monitoring client and its policy does not admit the collector', async () => {
    collector = await startCollector(Number(new URL(key).port));
    await control('POST', 'reset', { data: false });
    app = await launchApp({ env: TURKISH });
    await holdSecrets(app);
    await throwInPage(app, 'monitoring-probe-release');

    // The page runs on: no client, and a request to the collector is refused by the policy.
    await waitText(app, 'Master parola oluşturun');
    expect(await clientLoaded(app)).toBe(false);
    expect(await postFromPage(app, `${collectorOrigin()}/api/1/envelope/`)).toBe('blocked');
    expect(collector.envelopes()).toEqual([]);
  });
});
