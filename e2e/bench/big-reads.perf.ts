// The program's resident size across large file reads through the page's bridge: reads that
// are refused after the host has read them (text whose JSON form is over the answer limit) and
// reads that are answered (bytes, text), of sizes that the C library's heap keeps by default
// (24 MiB) and that it maps on their own (90-100 MiB). After each, the page drops what it
// received; the figures are taken 3 s and 12 s after the answer. The web process is not counted.
// Writes its figures as JSON to VELMORA_BENCH_OUT (scripts/bench prints them).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { programPid, residentMiB, writeRepeated } from './page-reads';

const MIB = 1024 * 1024;
const SETTLE_MS = 3_000;
// The engine of the reply's script context frees its copy of an answer at its next garbage
// collection, a few seconds on: the second figure is taken after that.
const LATER_MS = 12_000;

type Read = { ok: boolean; size: number; message?: string };
type Step = { read: string; outcome: string; soonMiB: number; laterMiB: number };
/** What the step is called, the command, the file and whether it is answered. */
type Planned = [string, string, string, boolean];

/** One read from the page; the page keeps nothing of the answer but its size. */
async function readFromPage(app: App, key: string, file: string): Promise<Read> {
  return (await app.browser.executeAsync(
    (k: string, p: string, done: (r: unknown) => void) => {
      const ipc = (window as unknown as { __VELMORA_IPC__: { invoke: (k: string, a: unknown) => Promise<unknown> } })
        .__VELMORA_IPC__;
      ipc.invoke(k, { path: p }).then(
        (v) => done({ ok: true, size: typeof v === 'string' ? v.length : (v as Uint8Array).length }),
        (e: unknown) => done({ ok: false, size: 0, message: String((e as Error)?.message ?? e).slice(0, 120) }),
      );
    },
    key,
    file,
  )) as Read;
}

describe('resident size across large reads', () => {
  let app: App | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('reads refused and answered files and notes the resident size after each', { timeout: 900_000 }, async () => {
    app = await launchApp();
    await waitForInterface(app.browser);
    await app.browser.setTimeout({ script: 300_000 });
    const docs = path.join(app.home, 'Documents');
    mkdirSync(docs, { recursive: true });
    const files = new Map<string, string>();
    const make = (name: string, mib: number, unit: Buffer) => {
      const file = path.join(docs, name);
      writeRepeated(file, mib * MIB, unit);
      files.set(name, file);
    };
    const control = Buffer.from([1]);
    const binary = Buffer.from(Array.from({ length: 251 }, (_, i) => (i * 131) % 251));
    const plain = Buffer.from('Yedekleme tamamlandi. ');
    // A control character takes six characters as JSON: such text is read whole, then refused.
    make('control-24.txt', 24, control);
    make('control-100.txt', 100, control);
    make('bytes-24.bin', 24, binary);
    make('bytes-90.bin', 90, binary);
    make('text-24.txt', 24, plain);
    make('text-100.txt', 100, plain);

    const pid = programPid(app.home);
    const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
    await pause(SETTLE_MS);
    const steps: Step[] = [{ read: 'before any read', outcome: '', soonMiB: residentMiB(pid), laterMiB: residentMiB(pid) }];
    const refused = (name: string): Planned => [`refused text read ${name}`, 'plugin:fs|read_text_file', name, false];
    const answered = (name: string): Planned => [
      `${name.startsWith('bytes') ? 'bytes' : 'text'} read ${name}`,
      name.startsWith('bytes') ? 'plugin:fs|read_file' : 'plugin:fs|read_text_file',
      name,
      true,
    ];
    const plan: Planned[] = [];
    for (let round = 0; round < 3; round++) plan.push(refused('control-24.txt'), refused('control-100.txt'));
    for (let round = 0; round < 3; round++) plan.push(answered('bytes-24.bin'), answered('text-24.txt'));
    plan.push(answered('bytes-90.bin'), answered('text-100.txt'));
    for (const [read, key, name, ok] of plan) {
      const result = await readFromPage(app, key, files.get(name)!);
      expect(result.ok, `${read}: ${result.message ?? ''}`).toBe(ok);
      await pause(SETTLE_MS);
      const soonMiB = residentMiB(pid);
      await pause(LATER_MS - SETTLE_MS);
      steps.push({ read, outcome: result.ok ? `answered, ${result.size} long` : 'refused', soonMiB, laterMiB: residentMiB(pid) });
    }
    const figures = { soonMs: SETTLE_MS, laterMs: LATER_MS, steps };
    const out = process.env.VELMORA_BENCH_OUT;
    if (out) writeFileSync(out, JSON.stringify(figures));
    else console.log(JSON.stringify(figures, null, 1));
  });
});
