import { cn, Input, Select, SelectItem } from '@velmora/ui';
import type { MissedPolicy } from '@velmora/shared';
import { useT } from '../../i18n';
import { MISSED_POLICIES, QUICK_PICKS } from './form';
import { scheduleProblem, scheduleProblemText } from './messages';
import type { StepProps } from './Step2';

/** An emptied number box counts as no limit. */
function mbps(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

const WINDOW_FIELDS = [
  ['windowFrom', 'Yedek penceresi başlangıç', '18:00'],
  ['windowTo', 'Pencere bitiş', '06:00'],
] as const;

const BANDWIDTH_FIELDS = [
  ['bandwidthOffice', 'Bant gen. mesai (Mbps, 0=∞)'],
  ['bandwidthAfter', 'Bant gen. mesai dışı'],
] as const;

export function Step3({ form, set, mode }: StepProps) {
  const t = useT();
  const problem = scheduleProblem(form.cron);
  const problemText = problem !== null ? scheduleProblemText(problem, t) : null;
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h2 className="text-xl font-semibold text-neutral-900">{t('desktop.jobs.wizard.scheduleTitle')}</h2>
        <p className="mt-1 text-sm text-neutral-500">
          {'Görev '}
          {form.name !== '' ? `"${form.name}"` : '(adsız)'}
          {' — '}
          {form.type !== null ? `${form.type} tipi` : null}
        </p>
      </div>
      <div>
        <h3 className="mb-2 text-sm font-medium text-neutral-700">Hızlı seçim</h3>
        <div className="flex flex-wrap gap-2">
          {QUICK_PICKS.map((pick) => {
            const active = pick.cron === form.cron;
            return (
              <button
                key={pick.cron}
                type="button"
                aria-pressed={active}
                onClick={() => set('cron', pick.cron)}
                className={cn(
                  'rounded-md border px-3 py-1.5 text-sm',
                  active ? 'border-brand-600 bg-brand-50 font-medium text-brand-800' : 'border-neutral-200 hover:bg-neutral-50',
                )}
              >
                {pick.label}
              </button>
            );
          })}
        </div>
      </div>
      <Input
        label={t('desktop.jobs.wizard.cronLabel')}
        hint={t('desktop.jobs.wizard.cronHint')}
        error={problemText ?? undefined}
        id="wizard-cron"
        name="cron"
        value={form.cron}
        onChange={(e) => set('cron', e.target.value)}
        className="font-mono"
      />
      {mode === 'advanced' ? (
        <fieldset className="flex flex-col gap-3 rounded-lg border border-neutral-200 p-4">
          <legend className="px-1 text-sm font-semibold text-neutral-800">⚙ Gelişmiş zamanlama</legend>
          <div className="grid grid-cols-2 gap-3">
            {WINDOW_FIELDS.map(([key, label, placeholder]) => (
              <Input key={key} label={label} name={key} placeholder={placeholder} value={form[key]} onChange={(e) => set(key, e.target.value)} />
            ))}
            {BANDWIDTH_FIELDS.map(([key, label]) => (
              <Input
                key={key}
                label={label}
                name={key}
                type="number"
                value={String(form[key])}
                onChange={(e) => set(key, mbps(e.target.value))}
              />
            ))}
          </div>
          <Select
            label="Kaçırılan yedek"
            name="missedPolicy"
            value={form.missedPolicy}
            onChange={(e) => set('missedPolicy', e.target.value as MissedPolicy)}
          >
            {MISSED_POLICIES.map((policy) => (
              <SelectItem key={policy.value} value={policy.value}>
                {policy.label}
              </SelectItem>
            ))}
          </Select>
        </fieldset>
      ) : null}
    </div>
  );
}
