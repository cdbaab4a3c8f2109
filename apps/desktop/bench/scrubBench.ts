// Scrub time of monitoring events with each crafted text and with plain prose, at 100 KiB and
// 1 MiB: the whole event as the hook scrubs it (its texts cut first), and, for a text in the
// message, the text rule on the whole text uncut, which shows that every pattern stays linear
// (ten times the text, about ten times the time). Shared by the Node and the web-view runners so
// both measure the same code.
import { cleanUncutText, scrubEvent } from '../src/lib/monitoring/scrub';
import { CRAFTED, eventWith, prose, type Place } from './scrubInputs';

export const SIZES = [100 * 1024, 1024 * 1024];

/**
 * Per row (the crafted texts in order, then prose), per size, the longest of the rounds in ms;
 * for the uncut text also the fastest, by which sizes are compared: load only adds time.
 */
export interface BenchResult {
  engine: string;
  rounds: number;
  // Kept short: the web view hands the result over in its title.
  eventMs: number[][];
  uncutMs: (number | null)[][];
  uncutFastestMs: (number | null)[][];
}

export const ROW_NAMES = [...CRAFTED.map((c) => c.name), 'plain prose'];

/** The longest and the fastest of the rounds, in ms. */
function timed(rounds: number, prepare: () => unknown, run: (input: never) => unknown): [number, number] {
  let max = 0;
  let min = Infinity;
  for (let i = 0; i < rounds; i++) {
    const input = prepare() as never;
    const start = performance.now();
    run(input);
    const ms = performance.now() - start;
    max = Math.max(max, ms);
    min = Math.min(min, ms);
  }
  return [Math.round(max * 10) / 10, Math.round(min * 10) / 10];
}

export async function benchScrub(rounds: number, engine: string): Promise<BenchResult> {
  const rows: { place: Place; text: (size: number) => string }[] = [...CRAFTED, { place: 'message', text: prose }];
  const texts = rows.map((r) => SIZES.map(r.text));
  const uncut = rows.map((r, i) => texts[i]!.map((t) => (r.place === 'message' ? timed(rounds, () => t, cleanUncutText) : null)));
  return {
    engine,
    rounds,
    eventMs: rows.map((r, i) => texts[i]!.map((t) => timed(rounds, () => eventWith(r.place, t), scrubEvent)[0])),
    uncutMs: uncut.map((sizes) => sizes.map((t) => t?.[0] ?? null)),
    uncutFastestMs: uncut.map((sizes) => sizes.map((t) => t?.[1] ?? null)),
  };
}
