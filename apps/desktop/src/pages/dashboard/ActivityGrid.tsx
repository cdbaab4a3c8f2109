import type { ActivityLevel, ActivityRow, RunCounts } from './figures';
import { FAIL_COLOUR, OK_COLOUR, WARN_COLOUR } from '../../lib/palette';
import { Card, EmptyLine } from './Card';

export const LEVEL_COLOUR: Record<ActivityLevel, string> = {
  empty: '#e5e5e5',
  ok: OK_COLOUR,
  warn: WARN_COLOUR,
  fail: FAIL_COLOUR,
  pending: '#50b1e1',
};

function Count({ colour, value, label }: { colour: string; value: number; label: string }) {
  return (
    <span className="inline-flex items-center gap-1.5">
      <span aria-hidden="true" className="h-2 w-2 rounded-full" style={{ backgroundColor: colour }} />
      {value}
      {label}
    </span>
  );
}

/** Each job's last seven days as squares, and the outcomes of every fetched run. */
export function ActivityGrid({ rows, counts }: { rows: readonly ActivityRow[]; counts: RunCounts }) {
  return (
    <Card testId="dashboard-grid" title="Son 7 Gün Aktivite" subtitle={`${rows.length} görev × 7 gün`}>
      {rows.length === 0 ? (
        <EmptyLine>Henüz görev yok.</EmptyLine>
      ) : (
        <ul className="flex flex-col gap-2">
          {rows.map(({ job, cells }) => (
            <li key={job.id} className="flex items-center justify-between gap-3" data-job-id={job.id}>
              <span className="min-w-0 truncate text-xs text-neutral-700">{job.name}</span>
              <span className="flex shrink-0 gap-1">
                {cells.map((cell) => (
                  <span
                    key={cell.date}
                    data-date={cell.date}
                    data-level={cell.level}
                    title={`${cell.date} — ${cell.level}`}
                    className="h-2 w-2 rounded-[2px]"
                    style={{ backgroundColor: LEVEL_COLOUR[cell.level] }}
                  />
                ))}
              </span>
            </li>
          ))}
        </ul>
      )}
      <div className="mt-3 flex flex-wrap gap-3 text-xs text-neutral-600" data-testid="dashboard-run-counts">
        <Count colour={OK_COLOUR} value={counts.success} label=" başarılı" />
        <Count colour={WARN_COLOUR} value={counts.warning} label=" uyarı" />
        <Count colour={FAIL_COLOUR} value={counts.failed} label=" hata" />
      </div>
    </Card>
  );
}
