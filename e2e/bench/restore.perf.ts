// Restore throughput of the Kopia side-car for a 200 MiB tree, run directly and through the
// program's runner in its web view, and the page's main-thread time on the progress events
// (the median of three rounds each).
// Writes its figures as JSON to VELMORA_BENCH_OUT (scripts/bench prints them).
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { build, type Plugin } from 'esbuild';
import { afterAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { createSnapshot, KOPIA_BINARY, kopia, treeDifferences, writeTree } from '../harness/kopia';
import type { RestoreRunInput, RestoreRunResult } from './restore-in-page';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const FILES = 50;
const FILE_BYTES = 4 << 20;
const TOTAL_BYTES = FILES * FILE_BYTES;
const PASSWORD = 'bench-repository-password';
const ROUNDS = 3;
const NO_OVERWRITE = ['--no-overwrite-files', '--no-overwrite-symlinks'];

/** The page's side-car module, swapped for one that times each child event. */
const timedShell: Plugin = {
  name: 'timed-shell',
  setup(b) {
    b.onResolve({ filter: /\/host\/shell$/ }, (args) =>
      args.importer.endsWith('timed-shell.ts') ? undefined : { path: path.join(here, 'timed-shell.ts') },
    );
  },
};

async function pageBundle(): Promise<string> {
  const result = await build({
    entryPoints: [path.join(here, 'restore-in-page.tsx')],
    bundle: true,
    write: false,
    format: 'iife',
    globalName: 'VelmoraRestoreBench',
    target: 'es2022',
    jsx: 'automatic',
    minify: true,
    define: { 'process.env.NODE_ENV': '"production"', 'import.meta.env': '{}' },
    plugins: [timedShell],
    logLevel: 'warning',
  });
  return `${result.outputFiles[0]!.text}\nwindow.VelmoraRestoreBench = VelmoraRestoreBench;`;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const medianRun = (runs: RestoreRunResult[]) => [...runs].sort((a, b) => a.wallMs - b.wallMs)[Math.floor(runs.length / 2)]!;

async function restoreInProgram(app: App, input: RestoreRunInput): Promise<RestoreRunResult> {
  const result = (await app.browser.executeAsync(
    (given: RestoreRunInput, done: (r: unknown) => void) => {
      const bench = (window as unknown as { VelmoraRestoreBench: { runRestore: (i: RestoreRunInput) => Promise<RestoreRunResult> } })
        .VelmoraRestoreBench;
      bench.runRestore(given).then(done, (e: unknown) => done({ error: String((e as Error)?.message ?? e) }));
    },
    input,
  )) as RestoreRunResult | { error: string };
  if ('error' in result) throw new Error(`the restore in the program failed: ${result.error}`);
  return result;
}

const mbPerSecond = (bytes: number, ms: number) => bytes / 1e6 / (ms / 1000);

describe('restore benchmark', () => {
  let app: App | undefined;
  const work = mkdtempSync(path.join(tmpdir(), 'velmora-bench-restore-'));
  afterAll(async () => {
    await app?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  it('restores 200 MiB directly and through the program', { timeout: 1_800_000 }, async () => {
    const source = path.join(work, 'source');
    const files: Record<string, Buffer> = {};
    for (let i = 0; i < FILES; i++) files[`klasör-${i % 5}/dosya-${i}.bin`] = randomBytes(FILE_BYTES);
    writeTree(source, files);
    const configFile = path.join(work, 'kopia.config');
    await kopia(configFile, PASSWORD, ['repository', 'create', 'filesystem', `--path=${path.join(work, 'repo')}`]);
    const snapshotId = await createSnapshot(configFile, PASSWORD, source);

    // Runs alternate, so both ways see the same machine load; the medians are reported.
    app = await launchApp();
    await waitForInterface(app.browser);
    await app.browser.execute(await pageBundle());
    await app.browser.setTimeout({ script: 1_200_000 });
    const directTimes: number[] = [];
    const withBanner: RestoreRunResult[] = [];
    const runnerOnly: RestoreRunResult[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      const direct = path.join(work, `direct-${round}`);
      const directStarted = performance.now();
      await run(KOPIA_BINARY, ['--config-file', configFile, 'snapshot', 'restore', ...NO_OVERWRITE, snapshotId, direct], {
        env: { ...process.env, KOPIA_PASSWORD: PASSWORD },
        maxBuffer: 64 << 20,
      });
      directTimes.push(performance.now() - directStarted);
      rmSync(direct, { recursive: true, force: true });

      for (const renderBanner of [true, false]) {
        const target = path.join(work, `through-program-${round}-${renderBanner}`);
        const result = await restoreInProgram(app, { configFile, password: PASSWORD, snapshotId, targetDir: target, renderBanner });
        if (round === 0) expect(treeDifferences(source, target)).toEqual([]);
        rmSync(target, { recursive: true, force: true });
        (renderBanner ? withBanner : runnerOnly).push(result);
      }
    }
    const directMs = median(directTimes);
    const result = medianRun(withBanner);
    const bare = medianRun(runnerOnly);
    const figures = {
      bytes: TOTAL_BYTES,
      files: FILES,
      rounds: ROUNDS,
      directAllMs: directTimes,
      programAllMs: withBanner.map((r) => r.wallMs),
      runnerOnlyAllMs: runnerOnly.map((r) => r.wallMs),
      directMs,
      directMBps: mbPerSecond(TOTAL_BYTES, directMs),
      programMs: result.wallMs,
      programMBps: mbPerSecond(TOTAL_BYTES, result.wallMs),
      runnerOnlyMs: bare.wallMs,
      runnerOnlyMBps: mbPerSecond(TOTAL_BYTES, bare.wallMs),
      childEvents: result.childEvents,
      progressEvents: result.progressEvents,
      renders: result.renders,
      eventMs: result.eventMs,
      eventMsPerEvent: result.childEvents ? result.eventMs / result.childEvents : 0,
      maxEventMs: result.maxEventMs,
      runnerOnlyEventMs: bare.eventMs,
    };
    const out = process.env.VELMORA_BENCH_OUT;
    if (out) writeFileSync(out, JSON.stringify(figures));
    else console.log(JSON.stringify(figures));
  });
});
