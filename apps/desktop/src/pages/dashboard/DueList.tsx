import type { BackupJobSerialized } from '@velmora/shared';
import { useLocale, useT } from '../../i18n';
import { formatBytes, TypeChip } from '../jobs/presentation';
import { Card, EmptyLine } from './Card';
import { localTime } from './localTime';

/** Jobs due within a day, by the service's next-run times. */
export function DueList({ jobs }: { jobs: readonly BackupJobSerialized[] }) {
  const t = useT();
  const { locale } = useLocale();
  return (
    <Card
      testId="dashboard-due"
      title={t('desktop.jobs.dashboard.nextRunsTitle')}
      subtitle={t('desktop.jobs.dashboard.nextRunsSubtitle')}
    >
      {jobs.length === 0 ? (
        <EmptyLine>Sonraki 24 saatte yedek yok.</EmptyLine>
      ) : (
        <ul className="flex flex-col gap-2">
          {jobs.map((job) => (
            <li key={job.id} className="flex items-center gap-3">
              <TypeChip type={job.type} />
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm font-bold text-neutral-900">{job.name}</div>
                <div className="text-xs text-neutral-500">{formatBytes(job.last_run_size_bytes)}</div>
              </div>
              <span className="shrink-0 text-sm tabular-nums text-neutral-700">{localTime(job.next_run_at, locale)}</span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
