// Scrub time of monitoring events with each crafted text and with plain prose, at 64 KiB,
// 256 KiB and 1 MiB: the whole event as the hook scrubs it (its texts cut first), and, for a
// text in the message, the text rule on the whole text uncut, which shows that every pattern
// stays linear. Shared by the Node and the web-view runners so both measure the same code.
import { cleanUncutText, scrubEvent } from '../src/lib/monitoring/scrub';
import { CRAFTED, eventWith, prose, type Place } from './scrubInputs';

export const SIZES = [64 * 1024, 256 * 1024, 1024 * 1024];

/** Per row (the crafted texts in order, then prose), per size, the longest of the rounds in ms. */
export interface BenchResult {
  engine: string;
  rounds: number;
  // Kept short: the web view hands the result over in its title.
  eventMs: number[][];
  uncutMs: (number | null)[][];
}

export const ROW_NAMES = [...CRAFTED.map((c) => c.name), 'plain prose'];

function longest(rounds: number, prepare: () => unknown, run: (input: never) => unknown): number {
  let max = 0;
  for (let i = 0; i < rounds; i++) {
    const input = prepare() as never;
    const start = performance.now();
    run(input);
    max = Math.max(max, performance.now() - start);
  }
  return Math.round(max * 10) / 10;
}

export async function benchScrub(rounds: number, engine: string): Promise<BenchResult> {
  const rows: { place: Place; text: (size: number) => string }[] = [...CRAFTED, { place: 'message', text: prose }];
  const texts = rows.map((r) => SIZES.map(r.text));
  return {
    engine,
    rounds,
    eventMs: rows.map((r, i) => texts[i]!.map((t) => longest(rounds, () => eventWith(r.place, t), scrubEvent))),
    uncutMs: rows.map((r, i) => texts[i]!.map((t) => (r.place === 'message' ? longest(rounds, () => t, cleanUncutText) : null))),
  };
}
