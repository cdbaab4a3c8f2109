import { useLocale, useT } from '../../i18n';
import type { JobListRow } from '../../lib/api/backupJobs';
import {
  describeSchedule,
  formatBytes,
  formatLocalDateTime,
  lastRunBadge,
  statusBadge,
  TypeChip,
  typeLabel,
} from './presentation';

function sourcesText(sources: unknown): string {
  return Array.isArray(sources) && sources.length > 0 ? `${sources.length} kaynak` : '—';
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export interface JobsTableProps {
  rows: readonly JobListRow[];
  onOpen: (jobId: string) => void;
}

/** One row per job; a record with missing or odd fields still shows, with "—" where it must. */
export function JobsTable({ rows, onOpen }: JobsTableProps) {
  const t = useT();
  const { locale } = useLocale();
  const headings = ['name', 'type', 'schedule', 'lastRun', 'status', 'size'] as const;
  return (
    <div className="overflow-x-auto rounded-lg border border-neutral-200 bg-white">
      <table className="w-full text-left text-sm" data-testid="jobs-table">
        <thead className="border-b border-neutral-200 bg-neutral-50 text-xs font-medium text-neutral-500">
          <tr>
            {headings.map((key) => (
              <th key={key} scope="col" className="px-4 py-2.5">
                {t(`desktop.jobs.table.${key}`)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((job, index) => {
            const type = text(job.type);
            const lastRunAt = text(job.last_run_at);
            return (
              <tr
                key={`${index}:${text(job.id)}`}
                data-job-id={text(job.id)}
                tabIndex={0}
                onClick={() => onOpen(job.id)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter') onOpen(job.id);
                }}
                className="cursor-pointer border-b border-neutral-100 last:border-b-0 hover:bg-neutral-50"
              >
                <td className="px-4 py-3">
                  <div className="font-bold text-neutral-900">{text(job.name)}</div>
                  <div className="text-xs text-neutral-500">{sourcesText(job.sources)}</div>
                </td>
                <td className="px-4 py-3">
                  <span className="inline-flex items-center gap-2">
                    <TypeChip type={job.type} />
                    <span>{typeLabel(type)}</span>
                  </span>
                </td>
                <td className="px-4 py-3 text-neutral-700">{describeSchedule(job.schedule)}</td>
                <td className="px-4 py-3 text-neutral-700">
                  {lastRunAt !== '' ? (
                    <>
                      {formatLocalDateTime(lastRunAt, locale)}
                      <br />
                      {lastRunBadge(text(job.last_run_status), t)}
                    </>
                  ) : (
                    '—'
                  )}
                </td>
                <td className="px-4 py-3">{statusBadge(text(job.status), t)}</td>
                <td className="px-4 py-3 text-neutral-700">{formatBytes(text(job.last_run_size_bytes) || null)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
