import type { ReactNode } from 'react';
import { cn } from './cn';

export interface SegmentedOption<V extends string> {
  value: V;
  label: ReactNode;
}

export interface SegmentedControlProps<V extends string> {
  options: readonly SegmentedOption<V>[];
  value: V;
  onChange: (value: V) => void;
  ariaLabel?: string;
  className?: string;
}

/** A row of buttons of which exactly one is pressed (e.g. a simple / advanced switch). */
export function SegmentedControl<V extends string>({ options, value, onChange, ariaLabel, className }: SegmentedControlProps<V>) {
  return (
    <div role="group" aria-label={ariaLabel} className={cn('inline-flex rounded-md border border-neutral-200 bg-neutral-50 p-0.5', className)}>
      {options.map((option) => {
        const pressed = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={pressed}
            onClick={() => onChange(option.value)}
            className={cn(
              'rounded px-3 py-1 text-sm font-medium transition-colors',
              pressed ? 'bg-white text-brand-700 shadow-sm' : 'text-neutral-600 hover:text-neutral-900',
            )}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
