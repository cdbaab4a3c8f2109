import { Input } from '@velmora/ui';
import type { SourceInput } from '@velmora/shared';
import { useT } from '../../i18n';
import { ERP_PRESET_OF_TYPE, sourceFormOf, sourceLabel, type FormState, type Mode, type SetField } from './form';
import { DatabaseSourceForm, ErpSourceForm, FolderSourceForm, ImapSourceForm } from './SourceForms';

export interface StepProps {
  form: FormState;
  set: SetField;
  mode: Mode;
}

export function Step2({ form, set }: StepProps) {
  const t = useT();
  const kind = sourceFormOf(form.type);
  const presetId = form.type === null ? undefined : ERP_PRESET_OF_TYPE[form.type];
  const add = (source: SourceInput) => set('sources', [...form.sources, source]);
  const removeAt = (index: number) =>
    set(
      'sources',
      form.sources.filter((_, i) => i !== index),
    );
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h2 className="text-xl font-semibold text-neutral-900">{t('desktop.jobs.wizard.sourceTitle')}</h2>
        <p className="mt-1 text-sm text-neutral-500">
          {kind === 'erp' && form.type !== null
            ? `${form.type.toLocaleUpperCase('tr-TR')} kurulum yolunu ve veritabanı adını girin. Geri kalanı otomatik kurarız.`
            : 'Yedeklenecek kaynakları ekleyin.'}
        </p>
      </div>
      <Input
        label={t('desktop.jobs.wizard.nameLabel')}
        name="jobName"
        placeholder="Örn: Logo Tiger3 — Ana DB"
        value={form.name}
        onChange={(e) => set('name', e.target.value)}
      />
      {form.sources.length > 0 ? (
        <ul className="flex flex-col gap-1.5" data-testid="added-sources">
          {form.sources.map((source, index) => (
            <li key={index} className="flex items-center justify-between rounded-md border border-neutral-200 bg-neutral-50 px-3 py-1.5 text-sm">
              <span className="break-all font-mono text-xs text-neutral-800">{sourceLabel(source)}</span>
              <button
                type="button"
                aria-label={`${sourceLabel(source)} kaldır`}
                onClick={() => removeAt(index)}
                className="ml-3 rounded px-1.5 text-neutral-500 hover:bg-neutral-200 hover:text-neutral-900"
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {kind === 'folder' ? <FolderSourceForm onAdd={add} /> : null}
      {kind === 'erp' && presetId !== undefined ? <ErpSourceForm key={presetId} presetId={presetId} onAdd={add} /> : null}
      {kind === 'database' ? <DatabaseSourceForm onAdd={add} /> : null}
      {kind === 'imap' ? <ImapSourceForm onAdd={add} /> : null}
    </div>
  );
}
