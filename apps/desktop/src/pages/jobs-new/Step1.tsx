import { cn } from '@velmora/ui';
import { BACKUP_JOB_TYPE_CARDS, descForType, type BackupJobType, type IndustryHint } from '@velmora/shared';
import { useT } from '../../i18n';
import type { FormState } from './form';
import { IndustryHints } from './IndustryHints';

export interface Step1Props {
  form: FormState;
  onChooseType: (type: BackupJobType) => void;
  onPickHint: (hint: IndustryHint) => void;
}

export function Step1({ form, onChooseType, onPickHint }: Step1Props) {
  const t = useT();
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h2 className="text-xl font-semibold text-neutral-900">{t('desktop.jobs.wizard.typeTitle')}</h2>
        <p className="mt-1 text-sm text-neutral-500">{t('desktop.jobs.wizard.typeSubtitle')}</p>
      </div>
      <p className="rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-900">
        {'💡 '}
        {t('desktop.jobs.wizard.typeTip')}
      </p>
      <IndustryHints chosenType={form.type} onPick={onPickHint} />
      <div className="grid grid-cols-3 gap-3">
        {BACKUP_JOB_TYPE_CARDS.map((card) => {
          const chosen = card.type === form.type;
          return (
            <button
              key={card.type}
              type="button"
              data-type-card={card.type}
              aria-pressed={chosen}
              disabled={card.soon}
              onClick={() => onChooseType(card.type)}
              className={cn(
                'relative flex flex-col items-start gap-1 rounded-lg border bg-white p-3 text-left',
                chosen ? 'border-2 border-brand-600' : 'border-neutral-200 hover:border-neutral-300',
                card.soon && 'cursor-not-allowed opacity-50',
              )}
            >
              <span className="flex w-full items-center justify-between">
                <span aria-hidden="true" className="text-xl font-bold text-neutral-800">
                  {card.icon}
                </span>
                {card.soon ? (
                  <span className="rounded bg-neutral-200 px-1.5 py-0.5 text-[10px] font-semibold text-neutral-700">YAKINDA</span>
                ) : card.popular ? (
                  <span className="rounded bg-amber-100 px-1.5 py-0.5 text-[10px] font-semibold text-amber-800">POPÜLER</span>
                ) : null}
              </span>
              <span className="font-semibold text-neutral-900">{card.label}</span>
              <span className="text-xs text-neutral-500">{descForType(card.type)}</span>
              {chosen ? (
                <span aria-hidden="true" className="absolute bottom-2 right-2 text-brand-600">
                  ✓
                </span>
              ) : null}
            </button>
          );
        })}
      </div>
    </div>
  );
}
