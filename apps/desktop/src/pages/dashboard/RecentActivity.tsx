import type { BackupJobRunSerialized } from '@velmora/shared';
import { useLocale, useT } from '../../i18n';
import { formatBytes } from '../jobs/presentation';
import { FAIL_COLOUR, NEUTRAL_400, OK_COLOUR, WARN_COLOUR } from '../../lib/palette';
import { Card, EmptyLine } from './Card';
import { jobLabel } from './figures';
import { localTime } from './localTime';

const DOT: Record<string, string> = {
  success: OK_COLOUR,
  warning: WARN_COLOUR,
  failed: FAIL_COLOUR,
};

/** What a run's row says after the job's name. */
export function runOutcome(run: BackupJobRunSerialized): string {
  switch (run.status) {
    case 'success':
      return run.bytes_uploaded === null ? '' : ` — ${formatBytes(run.bytes_uploaded)}`;
    case 'failed':
      return run.error_code ? ` başarısız (${run.error_code})` : ' başarısız';
    case 'warning':
      return ' uyarı verdi';
    default:
      return '';
  }
}

interface RecentActivityProps {
  runs: readonly BackupJobRunSerialized[];
  jobNames: ReadonlyMap<string, string>;
}

export function RecentActivity({ runs, jobNames }: RecentActivityProps) {
  const t = useT();
  const { locale } = useLocale();
  return (
    <Card
      testId="dashboard-recent"
      title={t('desktop.jobs.dashboard.activityTitle')}
      aside={<span className="shrink-0 text-xs font-medium text-emerald-700">● Canlı</span>}
    >
      {runs.length === 0 ? (
        <EmptyLine>Henüz aktivite yok.</EmptyLine>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {runs.map((run) => (
            <li key={run.id} className="flex items-baseline gap-2 text-sm" data-run-id={run.id}>
              <span className="shrink-0 tabular-nums text-xs text-neutral-500">{localTime(run.started_at, locale)}</span>
              <span
                aria-hidden="true"
                className="h-2 w-2 shrink-0 self-center rounded-full"
                style={{ backgroundColor: DOT[run.status] ?? NEUTRAL_400 }}
              />
              <span className="min-w-0 break-words text-neutral-700">
                <b className="text-neutral-900">{jobLabel(run, jobNames)}</b>
                {runOutcome(run)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
