import { cn } from '@velmora/ui';
import { NEUTRAL_400, OK_COLOUR, WARN_COLOUR } from '../../lib/palette';
import type { BeyannamePeriod, BeyannameStatus } from './beyanname';
import { Card } from './Card';

const TONE: Record<BeyannameStatus, { border: string; hint: string }> = {
  ok: { border: OK_COLOUR, hint: 'text-emerald-700' },
  warn: { border: WARN_COLOUR, hint: 'text-amber-700' },
  pending: { border: NEUTRAL_400, hint: 'text-neutral-500' },
};

/** The month's filing dates and whether the programs behind them are backed up. */
export function BeyannameWidget({ periods }: { periods: readonly BeyannamePeriod[] }) {
  return (
    <Card testId="dashboard-beyanname" title="📋 Beyanname Yedek Hazırlığı" subtitle="15-25 ay başlangıcı muhasebe yoğun">
      <ul className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-4">
        {periods.map((p) => (
          <li
            key={p.label}
            data-status={p.status}
            className="rounded-md border border-l-4 border-neutral-200 bg-neutral-50 p-3"
            style={{ borderLeftColor: TONE[p.status].border }}
          >
            <div className="text-sm font-semibold text-neutral-900">{p.label}</div>
            <div className="text-xs text-neutral-500">{p.date}</div>
            <div className={cn('mt-1 text-xs font-medium', TONE[p.status].hint)}>{p.hint}</div>
          </li>
        ))}
      </ul>
    </Card>
  );
}
