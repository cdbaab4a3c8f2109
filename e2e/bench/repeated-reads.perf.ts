// What the program's start-up heap setting costs on repeated reads through the page's bridge:
// the same release build with its setting, and with the C library's defaults (its mallopt calls
// ignored by a preloaded library, malloc-defaults.c). Each start reads a 256 KiB, a 1 MiB and a
// 3 MiB file 100 times each, then a 20 MiB file once; the starts alternate between the two,
// so that a busy machine weighs on both alike. Besides the time the page waits, the figures
// hold the program's CPU time and its minor page faults (pages handed to it afresh) over each
// batch, and its resident size after it. The web process is not counted.
// Writes its figures as JSON to VELMORA_BENCH_OUT (scripts/bench prints them).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { programPid, processUsage, residentMiB, writeRepeated } from './page-reads';

const KIB = 1024;
const MIB = 1024 * KIB;
const READS = 100;
const ROUNDS = Number(process.env.VELMORA_BENCH_ROUNDS ?? 5);
const BATCHES = [
  { name: '256 KiB', bytes: 256 * KIB, reads: READS },
  { name: '1 MiB', bytes: MIB, reads: READS },
  { name: '3 MiB', bytes: 3 * MIB, reads: READS },
  { name: '20 MiB', bytes: 20 * MIB, reads: 1 },
];
const CONTENT = Buffer.from(Array.from({ length: 251 }, (_, i) => (i * 131) % 251));
const IGNORED = /^malloc-defaults: ignored mallopt\(.*$/gm;

type Batch = { name: string; reads: number; ms: number; cpuMs: number; minorFaults: number; residentMiB: number };
type Start = { variant: 'program' | 'defaults'; round: number; ignored: string[]; startMiB: number; batches: Batch[] };

/** Milliseconds the page takes for `reads` reads of `file`, one after the other. */
async function timeReads(app: App, file: string, reads: number): Promise<number> {
  const result = (await app.browser.executeAsync(
    (p: string, n: number, done: (r: unknown) => void) => {
      const ipc = (window as unknown as { __VELMORA_IPC__: { invoke: (k: string, a: unknown) => Promise<unknown> } })
        .__VELMORA_IPC__;
      const started = performance.now();
      let left = n;
      const next = (): void => {
        if (left-- === 0) return done({ ms: performance.now() - started });
        ipc.invoke('plugin:fs|read_file', { path: p }).then(next, (e: unknown) =>
          done({ error: String((e as Error)?.message ?? e).slice(0, 200) }),
        );
      };
      next();
    },
    file,
    reads,
  )) as { ms?: number; error?: string };
  if (result.ms === undefined) throw new Error(`read of ${file} failed: ${result.error}`);
  return result.ms;
}

describe('repeated reads with and without the start-up heap setting', () => {
  const work = mkdtempSync(path.join(tmpdir(), 'velmora-bench-heap-'));
  afterAll(() => rmSync(work, { recursive: true, force: true }));

  it('times the same reads on both, starts alternating', { timeout: 3_600_000 }, async () => {
    const shim = path.join(work, 'malloc-defaults.so');
    const source = fileURLToPath(new URL('malloc-defaults.c', import.meta.url));
    execFileSync('cc', ['-O2', '-shared', '-fPIC', '-o', shim, source, '-ldl']);
    const variants = { program: {}, defaults: { LD_PRELOAD: shim } } as const;
    const starts: Start[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      const order: (keyof typeof variants)[] = round % 2 ? ['defaults', 'program'] : ['program', 'defaults'];
      for (const variant of order) {
        const app = await launchApp({ env: variants[variant] });
        try {
          await waitForInterface(app.browser);
          await app.browser.setTimeout({ script: 600_000 });
          const docs = path.join(app.home, 'Documents');
          mkdirSync(docs, { recursive: true });
          const pid = programPid(app.home);
          const start: Start = { variant, round, ignored: [], startMiB: residentMiB(pid), batches: [] };
          for (const b of BATCHES) {
            const file = path.join(docs, `read-${b.bytes}.bin`);
            writeRepeated(file, b.bytes, CONTENT);
            const before = processUsage(pid);
            const ms = await timeReads(app, file, b.reads);
            const after = processUsage(pid);
            start.batches.push({
              name: b.name,
              reads: b.reads,
              ms,
              cpuMs: after.cpuMs - before.cpuMs,
              minorFaults: after.minorFaults - before.minorFaults,
              residentMiB: residentMiB(pid),
            });
          }
          start.ignored = app.output().match(IGNORED) ?? [];
          // Without the shim at work the comparison would compare the program with itself.
          if (variant === 'defaults') expect(start.ignored.length, app.output().slice(-2000)).toBeGreaterThan(0);
          starts.push(start);
        } finally {
          await app.stop();
        }
      }
    }
    const figures = { rounds: ROUNDS, starts };
    const out = process.env.VELMORA_BENCH_OUT;
    if (out) writeFileSync(out, JSON.stringify(figures));
    else console.log(JSON.stringify(figures, null, 1));
  });
});
