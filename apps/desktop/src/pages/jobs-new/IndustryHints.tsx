import { useState } from 'react';
import { cn } from '@velmora/ui';
import { INDUSTRY_HINTS, type BackupJobType, type IndustryHint } from '@velmora/shared';
import { useT } from '../../i18n';

export interface IndustryHintsProps {
  chosenType: BackupJobType | null;
  onPick: (hint: IndustryHint) => void;
}

/** Suggestions by line of business, folded away until asked for. */
export function IndustryHints({ chosenType, onPick }: IndustryHintsProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  return (
    <div className="rounded-lg border border-neutral-200">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between px-4 py-2.5 text-sm font-medium text-neutral-800 hover:bg-neutral-50"
      >
        <span>
          {'🏢 '}
          {t('desktop.jobs.wizard.industryHintsTitle')}
        </span>
        <span aria-hidden="true">{open ? '▴' : '▾'}</span>
      </button>
      {open ? (
        <div className="grid grid-cols-2 gap-2 border-t border-neutral-200 p-3">
          {INDUSTRY_HINTS.map((hint) => {
            const body = t(hint.bodyKey);
            return (
              <button
                key={hint.id}
                type="button"
                title={body}
                data-hint={hint.id}
                data-highlighted={hint.pickType === chosenType || undefined}
                onClick={() => onPick(hint)}
                className={cn(
                  'flex items-start gap-2 rounded-md border p-2.5 text-left text-sm',
                  hint.pickType === chosenType ? 'border-brand-500 bg-brand-50' : 'border-neutral-200 hover:bg-neutral-50',
                )}
              >
                <span aria-hidden="true" className="text-lg">
                  {hint.icon}
                </span>
                <span>
                  <span className="block font-medium text-neutral-900">{t(hint.labelKey)}</span>
                  <span className="block text-xs text-neutral-500">{body}</span>
                </span>
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
