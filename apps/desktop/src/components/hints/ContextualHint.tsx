import { useEffect, useState, type ReactNode } from 'react';
import { cn } from '@velmora/ui';

export const STORAGE_PREFIX = 'velmora:hint:';

export type HintVariant = 'info' | 'warn' | 'success';

export interface ContextualHintProps {
  /** Unique per hint: it names the flag that keeps the hint dismissed. */
  id: string;
  title: string;
  body: ReactNode;
  /** The action button shows only when both the label and the handler are given. */
  actionLabel?: string;
  onAction?: () => void;
  variant?: HintVariant;
}

export function hintStorageKey(id: string): string {
  return `${STORAGE_PREFIX}${id}:dismissed`;
}

/** True once the hint was dismissed for good on this computer; read errors count as not set. */
export function isHintDismissed(id: string): boolean {
  try {
    return window.localStorage.getItem(hintStorageKey(id)) === '1';
  } catch {
    return false;
  }
}

function writeDismissed(id: string): void {
  try {
    window.localStorage.setItem(hintStorageKey(id), '1');
  } catch {
    // Ignored: the hint simply shows again next time.
  }
}

const VARIANT_STYLE: Record<HintVariant, { card: string; emoji: string; action: string }> = {
  info: {
    card: 'border-brand-200 bg-brand-50 text-brand-900',
    emoji: '💡',
    action: 'bg-brand-600 text-white hover:bg-brand-700',
  },
  warn: {
    card: 'border-amber-300 bg-amber-50 text-amber-900',
    emoji: '⚠️',
    action: 'bg-amber-700 text-white hover:bg-amber-800',
  },
  success: {
    card: 'border-emerald-300 bg-emerald-50 text-emerald-900',
    emoji: '✅',
    action: 'bg-emerald-700 text-white hover:bg-emerald-800',
  },
};

/**
 * A small hint card for places where users get stuck. "Anladım" hides it on this computer for
 * good; "✕" hides it only while this card exists.
 */
export function ContextualHint({ id, title, body, actionLabel, onAction, variant = 'info' }: ContextualHintProps) {
  const key = hintStorageKey(id);
  const [hidden, setHidden] = useState(() => isHintDismissed(id));

  useEffect(() => {
    if (hidden) return;
    // Another window of the web view may dismiss the same hint.
    const onStorage = (event: StorageEvent) => {
      if (event.key === key && event.newValue === '1') setHidden(true);
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [hidden, key]);

  if (hidden) return null;
  const style = VARIANT_STYLE[variant];

  return (
    <aside
      aria-label={title}
      data-testid={`hint-${id}`}
      data-variant={variant}
      className={cn('relative flex gap-3 rounded-lg border p-4 pr-10 text-sm', style.card)}
    >
      <span aria-hidden="true" className="text-lg leading-none">
        {style.emoji}
      </span>
      <div className="min-w-0 flex-1">
        <p className="font-semibold">{title}</p>
        <div className="mt-1">{body}</div>
        <div className="mt-3 flex flex-wrap items-center gap-2">
          {actionLabel && onAction ? (
            <button
              type="button"
              onClick={onAction}
              className={cn('rounded-md px-3 py-1.5 text-sm font-medium', style.action)}
            >
              {actionLabel} →
            </button>
          ) : null}
          <button
            type="button"
            onClick={() => {
              writeDismissed(id);
              setHidden(true);
            }}
            className="rounded-md border border-current/20 px-3 py-1.5 text-sm font-medium hover:bg-white/60"
          >
            Anladım
          </button>
        </div>
      </div>
      <button
        type="button"
        aria-label="Kapat"
        onClick={() => setHidden(true)}
        className="absolute right-2 top-2 rounded-md px-2 py-1 text-sm leading-none hover:bg-white/60"
      >
        ✕
      </button>
    </aside>
  );
}
