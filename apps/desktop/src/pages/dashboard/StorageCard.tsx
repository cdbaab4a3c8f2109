import { formatBytes, typeIconFor, typeLabel } from '../jobs/presentation';
import { Card, EmptyLine } from './Card';
import type { TypeTotal } from './figures';
import { StorageBar } from './StorageBar';

/** Uploaded bytes by job type: the split bar and the five largest types. */
export function StorageCard({ totals }: { totals: readonly TypeTotal[] }) {
  return (
    <Card testId="dashboard-storage" title="Depolama Dağılımı">
      {totals.length === 0 ? (
        <EmptyLine>Henüz yedek alınmadı.</EmptyLine>
      ) : (
        <>
          <StorageBar totals={totals} />
          <ul className="mt-3 flex flex-col gap-1.5">
            {totals.slice(0, 5).map((t) => (
              <li key={t.type} className="flex items-center gap-2 text-sm" data-type={t.type}>
                <span aria-hidden="true" className={`h-2.5 w-2.5 shrink-0 rounded-full ${typeIconFor(t.type).bg}`} />
                <span className="min-w-0 flex-1 truncate text-neutral-700">{typeLabel(t.type)}</span>
                <span className="shrink-0 tabular-nums text-neutral-900">{formatBytes(t.bytes)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </Card>
  );
}
