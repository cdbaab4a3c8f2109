// Figures of one job's page, computed from the job record and the runs fetched with it.
import type { BackupJobRunSerialized } from '@velmora/shared';

export type HeatLevel = 0 | 1 | 2 | 3 | 4 | 'warn' | 'fail';

export interface HeatDay {
  /** A UTC calendar date, "YYYY-MM-DD". */
  date: string;
  level: HeatLevel;
  count: number;
}

type RunFields = Pick<BackupJobRunSerialized, 'status' | 'started_at'>;

export const HEATMAP_DAYS = 365;
const THIRTY_DAYS_MS = 2_592_000_000;

/**
 * One entry per day of the last 365, oldest first and today last. A run falls on the date its
 * start time begins with, a UTC date, so the days are the 365 consecutive UTC dates that end
 * with today's. (Stepping back on the local calendar instead would give one date twice and skip
 * another wherever the local clock changes for daylight saving time.)
 */
export function buildHeatmap(runs: readonly RunFields[], now: Date = new Date()): HeatDay[] {
  const byDay = new Map<string, { ok: number; warn: number; fail: number }>();
  for (const run of runs) {
    if (!run.started_at) continue;
    const day = run.started_at.slice(0, 10);
    const counts = byDay.get(day) ?? { ok: 0, warn: 0, fail: 0 };
    if (run.status === 'success') counts.ok += 1;
    else if (run.status === 'warning') counts.warn += 1;
    else if (run.status === 'failed') counts.fail += 1;
    byDay.set(day, counts);
  }

  const days: HeatDay[] = [];
  const [year, month, today] = [now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()];
  for (let i = HEATMAP_DAYS - 1; i >= 0; i -= 1) {
    const date = new Date(Date.UTC(year, month, today - i)).toISOString().slice(0, 10);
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
  '0': 'bg-neutral-100',
  '1': 'bg-brand-100',
  '2': 'bg-brand-300',
  '3': 'bg-brand-500',
  '4': 'bg-brand-700',
  warn: 'bg-amber-400',
  fail: 'bg-red-500',
};

export function heatColorClass(level: HeatLevel): string {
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
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * The keep-latest count of a job's retention. The service may answer with either spelling:
 * the job wizard sends "keepLatest", older records carry "keep_latest".
 */
export function keepLatestCount(retention: unknown): number | null {
  if (typeof retention !== 'object' || retention === null || Array.isArray(retention)) return null;
  const record = retention as Record<string, unknown>;
  const snake = record.keep_latest;
  return snake !== undefined && snake !== null ? countOf(snake) : countOf(record.keepLatest);
}
