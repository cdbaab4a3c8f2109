// How backup jobs look wherever they are listed: byte sizes, schedules, type chips, the
// job-status pill, the last-run label and the plain figure card. The jobs list, the job
// detail and the dashboard all import these, so the same job reads the same everywhere.
import type { ReactElement, ReactNode } from 'react';
import { cn } from '@velmora/ui';
import type { BackupJobType } from '@velmora/shared';
import { useT, type TranslateFn } from '../../i18n';

// ---- Byte sizes ----

const KIB = 1024n;
const MIB = KIB * 1024n;
const GIB = MIB * 1024n;

/** Sizes travel as decimal text; only plain digits count as a size. */
function parseByteCount(value: unknown): bigint | null {
  if (typeof value !== 'string' || !/^\d+$/.test(value)) return null;
  return BigInt(value);
}

function scaled(n: bigint, unit: bigint, decimals: number): string {
  // Number keeps plenty of precision for a display value; toFixed is locale-free.
  return (Number(n) / Number(unit)).toFixed(decimals);
}

/**
 * "512 B", "1.5 KB", "12.3 MB", "1.25 GB" (powers of 1024, "." in every locale, no grouping).
 * Null or empty gives "—"; a text that is not a whole number is shown as it came.
 */
export function formatBytes(value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '—';
  const n = parseByteCount(value);
  if (n === null) return value;
  if (n < KIB) return `${n} B`;
  if (n < MIB) return `${scaled(n, KIB, 1)} KB`;
  if (n < GIB) return `${scaled(n, MIB, 1)} MB`;
  return `${scaled(n, GIB, 2)} GB`;
}

/** Sum of decimal byte texts as decimal text; anything that is not a whole number is skipped. */
export function sumBytes(values: Iterable<unknown>): string {
  let total = 0n;
  for (const value of values) {
    const n = parseByteCount(value);
    if (n !== null) total += n;
  }
  return total.toString();
}

// ---- Schedules ----

/** Labels of the common patterns; matched by exact text. Turkish in both languages. */
export const SCHEDULE_LABELS: Readonly<Record<string, string>> = {
  '0 0 22 * * *': 'Her gün 22:00',
  '0 0 21 * * *': 'Her gün 21:00',
  '0 30 21 * * *': 'Her gün 21:30',
  '0 0 23 * * *': 'Her gün 23:00',
  '0 0 20 * * *': 'Her gün 20:00',
  '0 0 19 * * *': 'Her gün 19:00',
  '0 0 2 * * *': 'Her gün 02:00',
  '0 0 8 * * 1': 'Her pazartesi 08:00',
  '0 0 */6 * * *': 'Her 6 saatte',
  '0 0 22 * * 1-5': 'Hafta içi 22:00',
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A job's schedule as a label, its cron text when the pattern has no label, "—" without one. */
export function describeSchedule(schedule: unknown): string {
  if (!isRecord(schedule)) return '—';
  const cron = schedule.cron;
  if (typeof cron !== 'string' || cron === '') return '—';
  return Object.hasOwn(SCHEDULE_LABELS, cron) ? SCHEDULE_LABELS[cron]! : cron;
}

// ---- Job-type chips ----

export interface TypeIcon {
  symbol: string;
  /** Chip background (utility class). */
  bg: string;
  /** Symbol colour (utility class). */
  fg: string;
}

export const TYPE_ICON: Readonly<Record<BackupJobType, TypeIcon>> = {
  folder: { symbol: '📁', bg: 'bg-amber-100', fg: 'text-amber-800' },
  database: { symbol: '🗄', bg: 'bg-blue-100', fg: 'text-blue-800' },
  logo: { symbol: 'L', bg: 'bg-pink-100', fg: 'text-pink-800' },
  mikro: { symbol: 'M', bg: 'bg-pink-100', fg: 'text-pink-800' },
  eta: { symbol: 'E', bg: 'bg-pink-100', fg: 'text-pink-800' },
  netsis: { symbol: 'N', bg: 'bg-pink-100', fg: 'text-pink-800' },
  imap: { symbol: '✉', bg: 'bg-emerald-100', fg: 'text-emerald-800' },
  pst: { symbol: '📧', bg: 'bg-indigo-100', fg: 'text-indigo-800' },
  system: { symbol: '⚙', bg: 'bg-neutral-100', fg: 'text-neutral-700' },
  vm: { symbol: '🖥', bg: 'bg-violet-100', fg: 'text-violet-800' },
  disk_image: { symbol: '💽', bg: 'bg-violet-100', fg: 'text-violet-800' },
};

/** The chip of a type; a type this build does not know gets the folder chip. */
export function typeIconFor(type: unknown): TypeIcon {
  return typeof type === 'string' && Object.hasOwn(TYPE_ICON, type)
    ? TYPE_ICON[type as BackupJobType]
    : TYPE_ICON.folder;
}

/** "folder" → "Folder": the type value with its first letter in capitals. */
export function typeLabel(type: string): string {
  return type.charAt(0).toUpperCase() + type.slice(1);
}

export function TypeChip({ type, className }: { type: unknown; className?: string }) {
  const icon = typeIconFor(type);
  return (
    <span
      aria-hidden="true"
      data-type-chip={typeof type === 'string' ? type : undefined}
      className={cn(
        'inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-sm font-bold',
        icon.bg,
        icon.fg,
        className,
      )}
    >
      {icon.symbol}
    </span>
  );
}

// ---- Job-status pill ----

export interface Tone {
  /** Catalogue key of the label, or null when the value itself is shown. */
  labelKey: string | null;
  className: string;
}

const JOB_STATUS_TONES: Readonly<Record<string, Tone>> = {
  active: { labelKey: 'desktop.jobs.status.active', className: 'bg-emerald-100 text-emerald-800' },
  paused: { labelKey: 'desktop.jobs.status.paused', className: 'bg-neutral-200 text-neutral-700' },
  error: { labelKey: 'desktop.jobs.status.error', className: 'bg-red-100 text-red-800' },
  draft: { labelKey: 'desktop.jobs.status.draft', className: 'bg-amber-100 text-amber-800' },
};
const OTHER_JOB_STATUS: Tone = { labelKey: null, className: 'bg-neutral-100 text-neutral-600' };

export function jobStatusTone(status: string): Tone {
  return Object.hasOwn(JOB_STATUS_TONES, status) ? JOB_STATUS_TONES[status]! : OTHER_JOB_STATUS;
}

/** The rounded "● Active" pill of a job's status; an unknown status shows its own text. */
export function statusBadge(status: string, t: TranslateFn): ReactElement {
  const tone = jobStatusTone(status);
  return (
    <span
      data-status={status}
      className={cn('inline-flex items-center whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-medium', tone.className)}
    >
      {'● '}
      {tone.labelKey === null ? status : t(tone.labelKey)}
    </span>
  );
}

export function StatusBadge({ status }: { status: string }) {
  const t = useT();
  return statusBadge(status, t);
}

// ---- Last-run label ----

const RUN_STATUS_TONES: Readonly<Record<string, Tone>> = {
  success: { labelKey: 'desktop.jobs.runStatus.success', className: 'text-emerald-700' },
  warning: { labelKey: 'desktop.jobs.runStatus.warning', className: 'text-amber-700' },
  failed: { labelKey: 'desktop.jobs.runStatus.failed', className: 'text-red-700' },
};
const OTHER_RUN_STATUS: Tone = { labelKey: null, className: 'text-neutral-600' };

export function runStatusTone(status: string): Tone {
  return Object.hasOwn(RUN_STATUS_TONES, status) ? RUN_STATUS_TONES[status]! : OTHER_RUN_STATUS;
}

/** Small coloured label of the last run's outcome; nothing without one. Other values show as sent. */
export function lastRunBadge(status: string | null | undefined, t: TranslateFn): ReactElement | null {
  if (status === null || status === undefined || status === '') return null;
  const tone = runStatusTone(status);
  return (
    <span data-run-status={status} className={cn('text-xs', tone.className)}>
      {tone.labelKey === null ? status : t(tone.labelKey)}
    </span>
  );
}

export function LastRunBadge({ status }: { status: string | null | undefined }) {
  const t = useT();
  return lastRunBadge(status, t);
}

// ---- Figure card ----

export interface KpiCardProps {
  label: ReactNode;
  value: ReactNode;
  hint?: ReactNode;
  className?: string;
}

/** A bordered card: the label in small capitals, the value large and bold, an optional hint. */
export function KpiCard({ label, value, hint, className }: KpiCardProps) {
  return (
    <div className={cn('rounded-lg border border-neutral-200 bg-white p-4', className)}>
      <div className="text-xs font-medium uppercase tracking-wide text-neutral-500">{label}</div>
      <div className="mt-1 text-2xl font-bold text-neutral-900">{value}</div>
      {hint !== undefined && hint !== null && hint !== '' ? (
        <div className="mt-1 text-xs text-neutral-500">{hint}</div>
      ) : null}
    </div>
  );
}
