// One master-key derivation with the default parameters, timed; shared by the Node and the
// web-view runners so both measure exactly the same code.
import { deriveMasterKey } from '../src/master-key.browser';

export interface BenchResult {
  engine: string;
  timesMs: number[];
  medianMs: number;
}

export async function benchArgon2(runs: number, engine: string): Promise<BenchResult> {
  const salt = new TextEncoder().encode('velmora-salt-16b');
  const timesMs: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const { masterKey } = await deriveMasterKey({ password: 'correct horse battery', salt });
    timesMs.push(performance.now() - start);
    masterKey.fill(0);
  }
  const sorted = [...timesMs].sort((a, b) => a - b);
  return { engine, timesMs, medianMs: sorted[Math.floor(sorted.length / 2)]! };
}
