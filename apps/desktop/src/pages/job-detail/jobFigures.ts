// Figures of one job's page, computed from the job record and the runs fetched with it.
import type { BackupJobRunSerialized } from '@velmora/shared';
import { localDays, runDay } from '../../lib/calendarDays';
import { FAIL_COLOUR, WARN_COLOUR } from '../../lib/palette';

export type HeatLevel = 0 | 1 | 2 | 3 | 4 | 'warn' | 'fail';

export interface HeatDay {
  /** A local calendar date, "YYYY-MM-DD". */
  date: string;
  level: HeatLevel;
  count: number;
}

type RunFields = Pick<BackupJobRunSerialized, 'status' | 'started_at'>;

export const HEATMAP_DAYS = 365;
const THIRTY_DAYS_MS = 2_592_000_000;

/**
 * One entry per day of the last 365 local dates, oldest first and today last. A run falls on
 * the local date it started on, the date its time shows in the run history; a start that does
 * not parse falls on no day.
 */
export function buildHeatmap(runs: readonly RunFields[], now: Date = new Date()): HeatDay[] {
  const byDay = new Map<string, { ok: number; warn: number; fail: number }>();
  for (const run of runs) {
    const day = runDay(run.started_at);
    if (day === null) continue;
    const counts = byDay.get(day) ?? { ok: 0, warn: 0, fail: 0 };
    if (run.status === 'success') counts.ok += 1;
    else if (run.status === 'warning') counts.warn += 1;
    else if (run.status === 'failed') counts.fail += 1;
    byDay.set(day, counts);
  }

  const days: HeatDay[] = [];
  for (const date of localDays(now, HEATMAP_DAYS)) {
    const counts = byDay.get(date);
    if (!counts) days.push({ date, level: 0, count: 0 });
    else if (counts.fail > 0) days.push({ date, level: 'fail', count: counts.fail });
    else if (counts.warn > 0) days.push({ date, level: 'warn', count: counts.warn });
    else {
      // A day with runs that neither succeeded nor failed (queued, running, cancelled) still shows.
      const level: HeatLevel = counts.ok >= 4 ? 4 : counts.ok === 3 ? 3 : counts.ok === 2 ? 2 : 1;
      days.push({ date, level, count: counts.ok });
    }
  }
  return days;
}

const HEAT_COLOURS: Record<string, string> = {
  '0': '#f5f5f5', // neutral 100
  '1': '#d9f0ff', // brand 100
  '2': '#8ad4ff', // brand 300
  '3': '#2d97cc', // brand 500
  '4': '#1a6087', // brand 700
  warn: WARN_COLOUR,
  fail: FAIL_COLOUR,
};

/** The cell colour of a level, as an exact colour value. */
export function heatColour(level: HeatLevel): string {
  return HEAT_COLOURS[String(level)]!;
}

export function heatTooltip(day: HeatDay): string {
  const word =
    day.level === 'fail' ? 'hata' : day.level === 'warn' ? 'uyarı' : day.level === 0 ? 'kayıt yok' : 'başarılı';
  return `${day.date} — ${day.count} yedek (${word})`;
}

/** "59 sn", "2 dk", "1.0 sa"; hours come from the rounded minutes. Nothing to show gives "—". */
export function formatSeconds(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return '—';
  if (seconds < 60) return `${seconds} sn`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} dk`;
  return `${(minutes / 60).toFixed(1)} sa`;
}

export interface SuccessRate {
  /** Whole per cent, or null when no run started in the window. */
  percent: number | null;
  successes: number;
  total: number;
}

/** Share of successful runs among those fetched that started in the last 30 days. */
export function successRate30d(
  runs: readonly Pick<BackupJobRunSerialized, 'status' | 'started_at'>[],
  now: Date = new Date(),
): SuccessRate {
  const since = now.getTime() - THIRTY_DAYS_MS;
  const window = runs.filter((r) => Boolean(r.started_at) && Date.parse(r.started_at) >= since);
  const successes = window.filter((r) => r.status === 'success').length;
  return {
    percent: window.length === 0 ? null : Math.round((successes / window.length) * 100),
    successes,
    total: window.length,
  };
}

/** Mean of the positive durations, in whole seconds; null when there is none. */
export function averageDurationSec(runs: readonly Pick<BackupJobRunSerialized, 'duration_sec'>[]): number | null {
  const durations = runs
    .map((r) => r.duration_sec)
    .filter((d): d is number => typeof d === 'number' && Number.isFinite(d) && d > 0);
  if (durations.length === 0) return null;
  return Math.round(durations.reduce((a, b) => a + b, 0) / durations.length);
}

/** The tax declaration period: days 1 to 25 of the local month. */
export function isBeyannameSeason(now: Date = new Date()): boolean {
  return now.getDate() <= 25;
}

function countOf(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : null;
}

/**
 * The keep-latest count of a job's retention: a positive whole number. The service may answer
 * with either spelling (the job wizard sends "keepLatest", older records carry "keep_latest");
 * when "keep_latest" holds no usable count, "keepLatest" is read. Null when neither does.
 */
export function keepLatestCount(retention: unknown): number | null {
  if (typeof retention !== 'object' || retention === null || Array.isArray(retention)) return null;
  const record = retention as Record<string, unknown>;
  return countOf(record.keep_latest) ?? countOf(record.keepLatest);
}
