// Runs the scrub benchmark in Node and prints it beside the web view's result, when given one;
// then compares today's scrub with the earlier one on the generated events, and fails when
// today's sends a secret value that the earlier removed.
// usage: tsx node.ts ROUNDS [WEB-VIEW-RESULT-JSON]
import { compareScrubs } from './compareScrubs';
import { benchScrub, ROW_NAMES, SIZES, type BenchResult } from './scrubBench';

const GENERATED_EVENTS = 240_000;

const rounds = Number(process.argv[2] ?? 3);
const results: BenchResult[] = [await benchScrub(rounds, `node ${process.version}`)];
if (process.argv[3]) results.push(JSON.parse(process.argv[3]) as BenchResult);

const ms = (x: number | null): string => (x === null ? '-' : x < 10 ? x.toFixed(1) : x.toFixed(0));
const size = (s: number): string => (s < 1024 * 1024 ? `${s / 1024} KiB` : `${s / 1024 / 1024} MiB`);
const width = Math.max(...ROW_NAMES.map((name) => name.length)) + 2;
const last = SIZES.length - 1;
console.log(`Monitoring scrub, longest of ${rounds} rounds, in ms: the whole event (texts cut first) / the text rule on the uncut text`);
console.log(`  ${''.padEnd(width)}${SIZES.map((s) => size(s).padStart(16)).join('')}${'uncut ×'.padStart(10)}`);
// The ratio of the fastest rounds: on a busy machine the longest say more about the load.
for (const result of results) {
  console.log(`  ${result.engine}`);
  ROW_NAMES.forEach((name, row) => {
    const uncut = result.uncutMs[row]!;
    const fastest = result.uncutFastestMs[row]!;
    const cells = result.eventMs[row]!.map((e, i) => `${ms(e)} / ${ms(uncut[i]!)}`.padStart(16));
    const ratio = fastest[0] && fastest[last] ? (fastest[last] / fastest[0]).toFixed(1) : '-';
    console.log(`  ${name.padEnd(width)}${cells.join('')}${ratio.padStart(10)}`);
  });
}
const slowest = Math.max(...results.flatMap((r) => r.eventMs.map((sizes) => sizes[last]!)));
console.log(
  `  slowest ${size(SIZES[last]!)} event: ${ms(slowest)} ms (the aim: under 100 ms); "uncut ×": the fastest round at ` +
    `${size(SIZES[last]!)} over that at ${size(SIZES[0]!)}, about ${(SIZES[last]! / SIZES[0]!).toFixed(1)} where linear`,
);

const started = performance.now();
const { events, removedByEarlier, leaks } = compareScrubs(0, GENERATED_EVENTS);
console.log(
  `Beside the earlier scrub, on ${events} generated events (${((performance.now() - started) / 1000).toFixed(0)} s): ` +
    `the earlier removed secret values in ${removedByEarlier}; today's sends one of those in ${leaks.length}`,
);
for (const leak of leaks.slice(0, 5)) console.log(`  #${leak.index} sends ${leak.values.join(', ')}\n    earlier: ${leak.earlier}\n    today:   ${leak.today}`);
if (leaks.length > 0) process.exitCode = 1;
