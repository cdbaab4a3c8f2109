import { useState } from 'react';
import { Badge, Input, type BadgeVariant } from '@velmora/ui';
import type { SnapshotSerialized } from '@velmora/shared';
import { useLocale, useT } from '../../i18n';
import { useSnapshotList } from '../../lib/api/snapshots';
import { formatBytes, formatLocalDateTime } from '../jobs/presentation';

const NS = 'desktop.snapshots';
const NO_ROWS: readonly SnapshotSerialized[] = [];
const HEADINGS = ['id', 'source', 'year', 'size', 'status', 'completedAt'] as const;

/** The status word as sent, coloured by what it means; unknown words stay neutral. */
function statusVariant(status: string): BadgeVariant {
  if (status === 'active') return 'success';
  if (status === 'expired') return 'warning';
  return 'default';
}

export function SnapshotList() {
  const t = useT();
  const { locale } = useLocale();
  const [year, setYear] = useState('');
  const list = useSnapshotList(year);
  const rows = list.data?.data ?? NO_ROWS;

  return (
    <section className="flex flex-col gap-5 p-6">
      <header className="flex flex-wrap items-center justify-between gap-4">
        <h1 className="text-2xl font-semibold text-neutral-900">{t(`${NS}.title`)}</h1>
        <div className="flex items-center gap-2">
          <label htmlFor="snapshots-year" className="text-sm font-medium text-neutral-700">
            {t(`${NS}.yearLabel`)}
          </label>
          {/* The bounds are hints for the arrows; the service decides what a year may be. */}
          <Input
            id="snapshots-year"
            type="number"
            data-testid="snapshots-year"
            min={2000}
            max={2200}
            placeholder={t(`${NS}.yearAll`)}
            value={year}
            onChange={(event) => setYear(event.target.value)}
            className="h-9 w-28 text-sm"
          />
        </div>
      </header>

      {list.isLoading ? <p className="text-sm text-neutral-500">{t(`${NS}.loading`)}</p> : null}
      {list.isError ? (
        <p className="text-sm text-danger" role="alert" data-testid="snapshots-error">
          {t(`${NS}.fetchError`)}
        </p>
      ) : null}

      {!list.isLoading && rows.length === 0 ? (
        <div
          className="rounded-lg border-2 border-dashed border-neutral-300 p-8 text-center"
          data-testid="snapshots-empty"
        >
          <div className="font-semibold text-neutral-800">{t(`${NS}.emptyTitle`)}</div>
          <div className="mt-1 text-sm text-neutral-500">{t(`${NS}.emptyHint`)}</div>
        </div>
      ) : null}

      {rows.length > 0 ? (
        <div className="overflow-x-auto rounded-lg border border-neutral-200 bg-white">
          <table className="w-full text-left text-sm" data-testid="snapshots-table">
            <thead className="border-b border-neutral-200 bg-neutral-50 text-xs font-medium text-neutral-500">
              <tr>
                {HEADINGS.map((key) => (
                  <th key={key} scope="col" className="px-4 py-2.5">
                    {t(`${NS}.headers.${key}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((s) => (
                <tr key={s.id} data-snapshot-id={s.id} className="border-b border-neutral-100 last:border-b-0">
                  <td className="px-4 py-3 font-mono text-xs text-neutral-700">{s.id}</td>
                  <td className="px-4 py-3 text-neutral-900">{s.source_path}</td>
                  <td className="px-4 py-3 tabular-nums">{s.document_year ?? '—'}</td>
                  <td className="px-4 py-3 tabular-nums">{formatBytes(s.size_compressed)}</td>
                  <td className="px-4 py-3">
                    <Badge variant={statusVariant(s.status)}>{s.status}</Badge>
                  </td>
                  <td className="px-4 py-3 text-neutral-700">{formatLocalDateTime(s.completed_at, locale)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </section>
  );
}
