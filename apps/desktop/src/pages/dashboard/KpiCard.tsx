import type { ReactNode } from 'react';
import { cn } from '@velmora/ui';
import { FAIL_COLOUR, OK_COLOUR } from '../../lib/palette';

export type KpiTone = 'success' | 'warning' | 'danger' | 'orange' | 'default';

// A class of the style framework, or an exact colour where its own shade differs.
const STRIPE: Record<KpiTone, { className?: string; colour?: string }> = {
  success: { colour: OK_COLOUR },
  warning: { className: 'bg-amber-500' },
  danger: { colour: FAIL_COLOUR },
  orange: { className: 'bg-orange-500' },
  default: { className: 'bg-brand-500' },
};

export interface KpiCardProps {
  tone: KpiTone;
  icon: string;
  label: string;
  value: ReactNode;
  hint?: ReactNode;
  /** Draws a thin bar filled to this percentage (clamped to 0–100). */
  progressPct?: number;
}

/** A figure card with a coloured stripe along its top edge. */
export function KpiCard({ tone, icon, label, value, hint, progressPct }: KpiCardProps) {
  const fill = progressPct === undefined ? null : Math.min(100, Math.max(0, progressPct));
  return (
    <div data-tone={tone} className="relative overflow-hidden rounded-lg border border-neutral-200 bg-white p-4 pt-5">
      <div
        aria-hidden="true"
        className={cn('absolute inset-x-0 top-0 h-[3px]', STRIPE[tone].className)}
        style={{ backgroundColor: STRIPE[tone].colour }}
      />
      <div className="flex items-start justify-between gap-2">
        <div className="text-xs font-medium uppercase tracking-wide text-neutral-500">{label}</div>
        <span aria-hidden="true" className="text-lg leading-none opacity-60">
          {icon}
        </span>
      </div>
      <div className="mt-1 truncate text-2xl font-bold text-neutral-900" data-testid="kpi-value">
        {value}
      </div>
      {hint ? <div className="mt-1 truncate text-xs text-neutral-500">{hint}</div> : null}
      {fill === null ? null : (
        <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-neutral-100">
          <div className="h-full rounded-full" style={{ width: `${fill}%`, backgroundColor: OK_COLOUR }} data-testid="kpi-progress" />
        </div>
      )}
    </div>
  );
}
