import type { ReactNode } from 'react';
import { cn } from '@velmora/ui';

interface CardProps {
  title: ReactNode;
  subtitle?: ReactNode;
  /** Shown at the right end of the title row. */
  aside?: ReactNode;
  children: ReactNode;
  className?: string;
  testId?: string;
}

export function Card({ title, subtitle, aside, children, className, testId }: CardProps) {
  return (
    <section data-testid={testId} className={cn('min-w-0 rounded-lg border border-neutral-200 bg-white p-4', className)}>
      <div className="mb-3 flex items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="text-sm font-semibold text-neutral-900">{title}</h2>
          {subtitle ? <p className="text-xs text-neutral-500">{subtitle}</p> : null}
        </div>
        {aside}
      </div>
      {children}
    </section>
  );
}

/** The line a section shows when it has nothing to list. */
export function EmptyLine({ children }: { children: ReactNode }) {
  return <p className="py-4 text-center text-sm text-neutral-500">{children}</p>;
}
