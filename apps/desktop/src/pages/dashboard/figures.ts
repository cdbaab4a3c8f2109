// What the dashboard shows, computed from the two cached lists and one reading of the clock.
// Pure functions: the page calls them when the lists change (and, for the header, on render).
import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';
import { sumBytes } from '../jobs/presentation';
import { buildBeyanname, type BeyannamePeriod } from './beyanname';
import { localDays, runDay } from '../../lib/calendarDays';
import { cutText } from '../../lib/cutText';
import { byText, DAY_MS, MINUTE_MS, timeOf, WEEK_MS } from './calendar';

type Job = BackupJobSerialized;
type Run = BackupJobRunSerialized;

// ---- Header ----

/** The greeting by the local hour. */
export function greeting(now: Date): string {
  const hour = now.getHours();
  if (hour < 6) return 'İyi geceler';
  if (hour < 12) return 'Günaydın';
  if (hour < 18) return 'İyi günler';
  return 'İyi akşamlar';
}

/** The user's name, else the part of the e-mail before the at sign, else nothing. */
export function displayName(user: { name?: string | null; email?: string | null } | null | undefined): string {
  if (user?.name) return user.name;
  if (user?.email) return user.email.split('@')[0] ?? '';
  return '';
}

/** Successful runs that started within the last 24 hours. */
export function successesLastDay(runs: readonly Run[], now: number): number {
  const since = now - DAY_MS;
  let count = 0;
  for (const run of runs) if (run.status === 'success' && timeOf(run.started_at) > since) count += 1;
  return count;
}

// ---- Summary figures ----

export function isActiveJob(job: Job): boolean {
  return job.enabled && job.status === 'active';
}

/** Successes among the runs of the last 7 days, as a whole percentage; null without runs. */
export function successRate7d(runs: readonly Run[], now: number): number | null {
  const since = now - WEEK_MS;
  let window = 0;
  let successes = 0;
  for (const run of runs) {
    if (!(timeOf(run.started_at) >= since)) continue;
    window += 1;
    if (run.status === 'success') successes += 1;
  }
  return window === 0 ? null : Math.round((successes / window) * 100);
}

/** Enabled jobs that have a next run, earliest first (by the service's time text). */
function scheduledJobs(jobs: readonly Job[]): Job[] {
  return jobs.filter((job) => job.enabled && Boolean(job.next_run_at)).sort((a, b) => byText(a.next_run_at!, b.next_run_at!));
}

/** "geçti", "25 dk sonra", "2 saat sonra", "1 gün sonra"; "—" for a time that does not parse. */
export function formatRelative(at: string, now: number): string {
  const minutes = Math.round((timeOf(at) - now) / MINUTE_MS);
  if (Number.isNaN(minutes)) return '—';
  if (minutes < 0) return 'geçti';
  if (minutes < 60) return `${minutes} dk sonra`;
  if (minutes < 1440) return `${Math.round(minutes / 60)} saat sonra`;
  return `${Math.round(minutes / 1440)} gün sonra`;
}

/** Jobs due by this time tomorrow, overdue ones included; the first five by time. */
export function dueWithinDay(jobs: readonly Job[], now: number): Job[] {
  const until = now + DAY_MS;
  return scheduledJobs(jobs)
    .filter((job) => timeOf(job.next_run_at) <= until)
    .slice(0, 5);
}

// ---- Alarms ----

/** Runs that warned or failed within the last 24 hours, in list order. */
export function alarmRuns(runs: readonly Run[], now: number): Run[] {
  const since = now - DAY_MS;
  return runs.filter((run) => (run.status === 'warning' || run.status === 'failed') && timeOf(run.started_at) >= since);
}

/** A run's job name; the job id when the job is not among the fetched ones. */
export function jobLabel(run: Run, names: ReadonlyMap<string, string>): string {
  return names.get(run.job_id) ?? run.job_id;
}

export const REASON_CHARACTERS = 120;

/**
 * The reason as one short line: the first line of the message that says anything, at most 120
 * characters (code points, so no character is cut in half), with "…" where it was cut. Null
 * when the message says nothing.
 */
export function shortReason(message: string | null | undefined): string | null {
  if (typeof message !== 'string') return null;
  const line = message
    .split(/\r\n|[\n\r\u2028\u2029]/)
    .map((l) => l.trim())
    .find((l) => l !== '');
  if (line === undefined) return null;
  const cut = cutText(line, REASON_CHARACTERS);
  // No blank before the "…".
  return cut === line ? line : `${cut.slice(0, -1).trimEnd()}…`;
}

export interface AlarmEntry {
  /** "Belgeler başarısız" */
  outcome: string;
  reason: string | null;
}

/** The job, the outcome and, when the run says why, a short reason. */
export function alarmEntry(run: Run, names: ReadonlyMap<string, string>): AlarmEntry {
  return {
    outcome: `${jobLabel(run, names)} ${run.status === 'failed' ? 'başarısız' : 'uyarı'}`,
    reason: shortReason(run.error_message),
  };
}

// ---- 30-day trend ----

export interface TrendBucket {
  day: string;
  count: number;
  /** Mean duration of the day's successful runs, whole seconds. */
  avgDur: number;
}

export function trendBuckets(runs: readonly Run[], now: number): TrendBucket[] {
  const days = localDays(now, 30);
  const sums = new Map(days.map((day) => [day, { count: 0, seconds: 0 }]));
  for (const run of runs) {
    if (run.status !== 'success') continue;
    const day = runDay(run.started_at);
    const sum = day === null ? undefined : sums.get(day);
    if (!sum) continue;
    sum.count += 1;
    sum.seconds += run.duration_sec ?? 0;
  }
  return days.map((day) => {
    const { count, seconds } = sums.get(day)!;
    return { day, count, avgDur: count === 0 ? 0 : Math.round(seconds / count) };
  });
}

// ---- Seven-day activity ----

export type ActivityLevel = 'empty' | 'ok' | 'warn' | 'fail' | 'pending';

export interface ActivityCell {
  date: string;
  level: ActivityLevel;
}

export interface ActivityRow {
  job: Job;
  cells: ActivityCell[];
}

function levelOf(status: string | undefined): ActivityLevel {
  switch (status) {
    case undefined:
      return 'empty';
    case 'failed':
      return 'fail';
    case 'warning':
      return 'warn';
    case 'success':
      return 'ok';
    default:
      return 'pending';
  }
}

/** One row per job, seven days oldest first; a cell shows the first of the job's runs that day in list order. */
export function activityGrid(jobs: readonly Job[], runs: readonly Run[], now: number): ActivityRow[] {
  const days = localDays(now, 7);
  const first = new Map<string, string>();
  for (const run of runs) {
    const day = runDay(run.started_at);
    if (day === null) continue;
    const key = `${run.job_id}\u0000${day}`;
    if (!first.has(key)) first.set(key, run.status);
  }
  return jobs.map((job) => ({
    job,
    cells: days.map((date) => ({ date, level: levelOf(first.get(`${job.id}\u0000${date}`)) })),
  }));
}

export interface RunCounts {
  success: number;
  warning: number;
  failed: number;
}

/** Outcomes over every fetched run, whatever its age. */
export function runCounts(runs: readonly Run[]): RunCounts {
  const counts: RunCounts = { success: 0, warning: 0, failed: 0 };
  for (const run of runs) {
    if (run.status === 'success' || run.status === 'warning' || run.status === 'failed') counts[run.status] += 1;
  }
  return counts;
}

// ---- Storage by type ----

export interface TypeTotal {
  type: string;
  /** Decimal byte count. */
  bytes: string;
  /** Share of all totals in percent (0 when every total is 0). */
  share: number;
}

const BYTE_COUNT = /^\d+$/;

/** Uploaded bytes per job type, largest first; runs of jobs not fetched and sizes that are not whole numbers are left out. */
export function storageByType(jobs: readonly Job[], runs: readonly Run[]): TypeTotal[] {
  const typeOf = new Map(jobs.map((job) => [job.id, job.type as string]));
  const totals = new Map<string, bigint>();
  for (const run of runs) {
    const type = typeOf.get(run.job_id);
    if (type === undefined || run.bytes_uploaded === null || !BYTE_COUNT.test(run.bytes_uploaded)) continue;
    totals.set(type, (totals.get(type) ?? 0n) + BigInt(run.bytes_uploaded));
  }
  const sum = [...totals.values()].reduce((a, b) => a + b, 0n);
  return [...totals]
    .sort(([, a], [, b]) => (a < b ? 1 : a > b ? -1 : 0))
    .map(([type, bytes]) => ({
      type,
      bytes: bytes.toString(),
      share: sum === 0n ? 0 : (Number(bytes) / Number(sum)) * 100,
    }));
}

// ---- Recent activity ----

/** The eight runs that started last, newest first. */
export function latestRuns(runs: readonly Run[]): Run[] {
  return [...runs].sort((a, b) => byText(b.started_at, a.started_at)).slice(0, 8);
}

// ---- Everything that follows the lists ----

export interface DashboardFigures {
  activeJobs: number;
  success7d: number | null;
  /** The earliest next run: its time, how far away it was when the lists came, and the job. */
  nextRun: { at: string; relative: string; name: string } | null;
  /** Sum of the runs' uploaded bytes, decimal. */
  totalBytes: string;
  jobNames: ReadonlyMap<string, string>;
  alarms: Run[];
  trend: TrendBucket[];
  due: Job[];
  grid: ActivityRow[];
  counts: RunCounts;
  storage: TypeTotal[];
  latest: Run[];
  beyanname: BeyannamePeriod[];
}

export function dashboardFigures(jobs: readonly Job[], runs: readonly Run[], now: number): DashboardFigures {
  const next = scheduledJobs(jobs)[0];
  return {
    activeJobs: jobs.filter(isActiveJob).length,
    success7d: successRate7d(runs, now),
    nextRun: next ? { at: next.next_run_at!, relative: formatRelative(next.next_run_at!, now), name: next.name } : null,
    totalBytes: sumBytes(runs.map((run) => run.bytes_uploaded)),
    jobNames: new Map(jobs.map((job) => [job.id, job.name])),
    alarms: alarmRuns(runs, now),
    trend: trendBuckets(runs, now),
    due: dueWithinDay(jobs, now),
    grid: activityGrid(jobs, runs, now),
    counts: runCounts(runs),
    storage: storageByType(jobs, runs),
    latest: latestRuns(runs),
    beyanname: buildBeyanname(jobs, new Date(now)),
  };
}
