// What the benches that read files through the page's bridge share: the program's own process
// as /proc shows it, and files made of a repeated unit.
import { closeSync, openSync, readdirSync, readFileSync, writeSync } from 'node:fs';

// Linux reports process times in units of 1/100 s (USER_HZ) whatever the kernel's tick.
const MS_PER_TICK = 10;

/** The program's own process: the one started with this run's HOME. */
export function programPid(home: string): number {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').trim() !== 'velmora-desktop') continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return Number(entry);
    } catch {
      /* gone meanwhile */
    }
  }
  throw new Error('the program is not running');
}

/** VmRSS of a process in MiB. */
export function residentMiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB$/m);
  return line ? Number(line[1]) / 1024 : NaN;
}

/** The CPU time a process has used so far (user and system, all its threads) and its minor page
 * faults, which count the pages it was handed afresh. */
export function processUsage(pid: number): { cpuMs: number; minorFaults: number } {
  // The fields after the command name, which is in parentheses and may hold spaces.
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
  const field = (n: number) => Number(fields[n - 3]); // numbered as in proc(5)
  return { cpuMs: (field(14) + field(15)) * MS_PER_TICK, minorFaults: field(10) };
}

/** A file of `bytes` bytes made of `unit` over and over. */
export function writeRepeated(file: string, bytes: number, unit: Buffer) {
  const block = Buffer.alloc(Math.min(bytes, 1024 * 1024));
  for (let i = 0; i < block.length; i++) block[i] = unit[i % unit.length]!;
  const fd = openSync(file, 'w');
  for (let left = bytes; left > 0; left -= block.length) writeSync(fd, block, 0, Math.min(left, block.length));
  closeSync(fd);
}
