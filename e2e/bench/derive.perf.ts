// How the program's window paints while the master key is derived: the first use's master
// password, then unlocks after a new sign-in (wrong passwords, then the right one). For each
// derivation the page notes every animation frame while the progress bar is shown; the figures
// are the frame rate, the longest gap between two frames and how long the bar was shown.
// Then the derivation alone, timed in the program's own worker (a fresh one each time, as the
// interface starts them) and in Node, with the same password, salt and parameters.
// Writes its figures as JSON to VELMORA_DERIVE_BENCH_OUT (scripts/bench prints them).
import { readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

import { benchArgon2 } from '../../packages/crypto/bench/argon2-bench';
import { launchApp, waitForInterface, type App } from '../harness/app';
import { REPO_ROOT } from '../harness/paths';
import { click, control, createMasterPassword, signIn, type, waitForChrome } from '../harness/ui';

const MASTER = 'bench-master-parola-2026';
const WRONG_TRIES = 2;
const TIMED_RUNS = 5;

/** The worker script of the interface build the program embeds, when that build has one. */
function workerScript(): string | null {
  const assets = path.join(REPO_ROOT, 'apps/desktop/dist/assets');
  const name = readdirSync(assets).find((f) => /^masterKey\.worker-.*\.js$/.test(f));
  return name ? `/assets/${name}` : null;
}

/** Milliseconds per derivation in a fresh worker of the program's page, from its start to the key. */
async function workerTimes(app: App, script: string): Promise<number[] | { failure: string }> {
  await app.browser.setTimeout({ script: 600_000 });
  return (await app.browser.executeAsync(
    (url: string, runs: number, done: (r: unknown) => void) => {
      const times: number[] = [];
      const one = () => {
        const started = performance.now();
        let worker: Worker;
        try {
          worker = new Worker(url, { type: 'module' });
        } catch (e) {
          done({ failure: String(e) });
          return;
        }
        worker.onerror = () => done({ failure: 'the worker did not start' });
        worker.onmessage = (event: MessageEvent<{ kind: string; message?: string }>) => {
          if (event.data.kind === 'failed') done({ failure: event.data.message });
          if (event.data.kind !== 'done') return;
          times.push(performance.now() - started);
          worker.terminate();
          if (times.length < runs) one();
          else done(times);
        };
        const passwordBytes = new TextEncoder().encode('correct horse battery');
        const salt = new TextEncoder().encode('velmora-salt-16b');
        const params = { algorithm: 'argon2id', m: 65536, t: 3, p: 1, version: 1 };
        worker.postMessage({ passwordBytes, salt, params }, [passwordBytes.buffer]);
      };
      one();
    },
    script,
    TIMED_RUNS,
  )) as number[] | { failure: string };
}

export interface DerivationFrames {
  /** How long the progress bar was shown, from the first frame with it to the first without. */
  ms: number;
  frames: number;
  fps: number;
  longestGapMs: number;
}

/** Starts noting frames; the next derivation's figures come from `derivationFrames`. */
async function watchFrames(app: App) {
  await app.browser.execute(() => {
    const w = window as unknown as { benchFrames?: { shown: number[]; gone: number | null } };
    const record = { shown: [] as number[], gone: null as number | null };
    w.benchFrames = record;
    const frame = (now: number) => {
      const bar = document.querySelector('[data-testid="derive-bar"]');
      if (bar) record.shown.push(now);
      else if (record.shown.length) {
        record.gone = now;
        return;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

async function derivationFrames(app: App): Promise<DerivationFrames> {
  await app.browser.waitUntil(
    async () => (await app.browser.execute(() => (window as unknown as { benchFrames: { gone: number | null } }).benchFrames.gone)) !== null,
    { timeout: 120_000, timeoutMsg: 'the derivation did not end' },
  );
  const { shown, gone } = (await app.browser.execute(
    () => (window as unknown as { benchFrames: { shown: number[]; gone: number } }).benchFrames,
  )) as { shown: number[]; gone: number };
  const times = [...shown, gone];
  let longestGapMs = 0;
  for (let i = 1; i < times.length; i++) longestGapMs = Math.max(longestGapMs, times[i]! - times[i - 1]!);
  const ms = gone - shown[0]!;
  return { ms, frames: shown.length, fps: (shown.length * 1000) / ms, longestGapMs };
}

describe('master-key derivation in the program', () => {
  let app: App | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('paints while the key is derived', { timeout: 900_000 }, async () => {
    await control('POST', 'reset', { data: false });
    app = await launchApp();
    await waitForInterface(app.browser);
    await signIn(app);
    const rounds: DerivationFrames[] = [];

    // First use: the master password is set.
    await (await app.browser.$('input[name="masterConfirm"]')).waitForDisplayed({ timeout: 60_000 });
    await watchFrames(app);
    await createMasterPassword(app, MASTER);
    rounds.push(await derivationFrames(app));

    // Unlocks after a new sign-in.
    await click(app, '[data-testid="logout"]');
    await signIn(app);
    for (let i = 0; i <= WRONG_TRIES; i++) {
      const last = i === WRONG_TRIES;
      await (await app.browser.$('input[name="masterPassword"]')).waitForEnabled({ timeout: 60_000 });
      await watchFrames(app);
      await type(app, 'input[name="masterPassword"]', last ? MASTER : `${MASTER}-yanlis-${i}`);
      await click(app, 'button[type="submit"]');
      rounds.push(await derivationFrames(app));
    }
    await waitForChrome(app);

    expect(rounds.every((r) => r.frames > 0)).toBe(true);

    const script = workerScript();
    // WebDriver takes an answer with an "error" member for a failed script, hence "failure".
    const worker = script ? await workerTimes(app, script) : { failure: 'the interface build has no worker' };
    const node = await benchArgon2(TIMED_RUNS, `node ${process.version}`);
    const out = process.env.VELMORA_DERIVE_BENCH_OUT;
    if (out) writeFileSync(out, JSON.stringify({ rounds, worker, nodeMs: node.timesMs }));
  });
});
