// Runs the scrub benchmark in Node and prints it beside the web view's result, when given one.
// usage: tsx node.ts ROUNDS [WEB-VIEW-RESULT-JSON]
import { benchScrub, ROW_NAMES, SIZES, type BenchResult } from './scrubBench';

const rounds = Number(process.argv[2] ?? 3);
const results: BenchResult[] = [await benchScrub(rounds, `node ${process.version}`)];
if (process.argv[3]) results.push(JSON.parse(process.argv[3]) as BenchResult);

const ms = (x: number | null): string => (x === null ? '-' : x < 10 ? x.toFixed(1) : x.toFixed(0));
const width = Math.max(...ROW_NAMES.map((name) => name.length)) + 2;
console.log(`Monitoring scrub, longest of ${rounds} rounds, in ms: the whole event (texts cut first) / the text rule on the uncut text`);
console.log(`  ${''.padEnd(width)}${SIZES.map((s) => `${s / 1024} KiB`.padStart(16)).join('')}`);
for (const result of results) {
  console.log(`  ${result.engine}`);
  ROW_NAMES.forEach((name, row) => {
    const cells = result.eventMs[row]!.map((e, i) => `${ms(e)} / ${ms(result.uncutMs[row]![i]!)}`.padStart(16));
    console.log(`  ${name.padEnd(width)}${cells.join('')}`);
  });
}
const slowest = Math.max(...results.flatMap((r) => r.eventMs.map((sizes) => sizes[SIZES.length - 1]!)));
console.log(`  slowest 1 MiB event: ${ms(slowest)} ms (the aim: under 100 ms)`);
