// The four figures above the jobs table, computed over the rows shown.
import type { JobListRow } from '../../lib/api/backupJobs';
import { sumBytes } from './presentation';

export interface JobKpis {
  /** Enabled jobs whose status is "active". */
  active: number;
  /** "S / T" over the jobs' run counters, or "—" when no run was counted. */
  successValue: string;
  /** Share of successful runs in whole percent; null without rows. */
  successPct: number | null;
  /** The enabled job due first, by the service's next-run time. */
  nextRun: { at: string; name: string } | null;
  /** Sum of the last runs' sizes, decimal text. */
  totalBytes: string;
}

// Records come from the service; a counter that is not a number counts as nothing.
function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function computeJobKpis(rows: readonly JobListRow[]): JobKpis {
  let active = 0;
  let success = 0;
  let total = 0;
  let nextRun: JobKpis['nextRun'] = null;
  for (const row of rows) {
    if (row.enabled === true && row.status === 'active') active += 1;
    success += count(row.run_count_success);
    total += count(row.run_count_total);
    const at = row.next_run_at;
    // Plain text order: the service writes its times in one ISO form.
    if (row.enabled === true && typeof at === 'string' && at !== '' && (nextRun === null || at < nextRun.at)) {
      nextRun = { at, name: typeof row.name === 'string' ? row.name : '' };
    }
  }
  return {
    active,
    successValue: total === 0 ? '—' : `${success} / ${total}`,
    successPct: rows.length === 0 ? null : total === 0 ? 0 : Math.round((success / Math.max(1, total)) * 100),
    nextRun,
    totalBytes: sumBytes(rows.map((row) => row.last_run_size_bytes)),
  };
}
