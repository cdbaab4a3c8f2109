import type { ReactNode } from 'react';

/** Label on the left, value on the right; a long value is cut to fit and shown whole as tooltip. */
export function SettingRow({ label, value }: { label: ReactNode; value: string }) {
  return (
    <div className="flex items-baseline justify-between gap-4 border-b border-neutral-100 py-2 text-sm last:border-b-0">
      <dt className="shrink-0 text-neutral-500">{label}</dt>
      <dd className="min-w-0 truncate text-right font-medium text-neutral-900" title={value}>
        {value}
      </dd>
    </div>
  );
}
