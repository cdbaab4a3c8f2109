import type { ReactNode } from 'react';
import { cn } from './cn';

export type StepState = 'done' | 'current' | 'upcoming';

/** Where step `step` (from 1) stands while `current` is shown. */
export function stepState(step: number, current: number): StepState {
  if (step < current) return 'done';
  return step === current ? 'current' : 'upcoming';
}

// Every text here reads at 4.5 : 1 or more against its background: the tick on emerald 700,
// the upcoming numbers and labels in neutral 500 on white.
const CIRCLE: Record<StepState, string> = {
  done: 'border-emerald-700 bg-emerald-700 text-white',
  current: 'border-2 border-brand-600 bg-white text-brand-700',
  upcoming: 'border-neutral-300 bg-white text-neutral-500',
};

const LABEL: Record<StepState, string> = {
  done: 'text-neutral-700',
  current: 'font-bold text-neutral-900',
  upcoming: 'text-neutral-500',
};

export interface StepperProps {
  /** The steps' labels, in order. */
  steps: readonly ReactNode[];
  /** The step shown now, from 1. */
  current: number;
  /** Shown at the right end of the bar. */
  children?: ReactNode;
  className?: string;
}

/** Numbered circles joined by lines: finished steps ticked in green, the current one outlined. */
export function Stepper({ steps, current, children, className }: StepperProps) {
  return (
    <div className={cn('flex flex-wrap items-center justify-between gap-3', className)}>
      <ol className="flex flex-wrap items-center gap-2">
        {steps.map((label, index) => {
          const step = index + 1;
          const state = stepState(step, current);
          return (
            <li key={step} data-state={state} aria-current={state === 'current' ? 'step' : undefined} className="flex items-center gap-2">
              <span
                className={cn('flex h-7 w-7 shrink-0 items-center justify-center rounded-full border text-sm font-semibold', CIRCLE[state])}
              >
                {state === 'done' ? '✓' : step}
              </span>
              <span className={cn('text-sm', LABEL[state])}>{label}</span>
              {step < steps.length ? (
                <span aria-hidden="true" className={cn('h-0.5 w-8', state === 'done' ? 'bg-emerald-500' : 'bg-neutral-200')} />
              ) : null}
            </li>
          );
        })}
      </ol>
      {children}
    </div>
  );
}
