import { Select, SelectGroup, SelectItem, type SavedView } from '@velmora/ui';
import type { TranslateFn } from '../../i18n';

/** Value of the entry that asks for a new view's name. */
export const NEW_VIEW_VALUE = '__new__';

export interface PresetView {
  name: string;
  tag: string;
}

/** The suggested views: never stored, named in the current language, each setting only the tag. */
export function presetViews(t: TranslateFn): PresetView[] {
  return [
    { name: t('desktop.jobs.savedViews.preset.all'), tag: '' },
    { name: t('desktop.jobs.savedViews.preset.maliMusavir'), tag: 'mali-musavir' },
    { name: t('desktop.jobs.savedViews.preset.kritik'), tag: 'kritik' },
  ];
}

export interface SavedViewActions {
  presets: readonly PresetView[];
  /** Asks for a name; null when the user cancels. */
  askName: () => string | null;
  save: (name: string) => void;
  load: (name: string) => void;
  setTag: (tag: string) => void;
}

/**
 * What choosing an entry does. The add entry wins over everything, a preset's name over a
 * stored view of the same name, so a view called "__new__" or "Kritik" cannot be loaded.
 */
export function chooseSavedView(value: string, actions: SavedViewActions): void {
  if (value === NEW_VIEW_VALUE) {
    const answer = actions.askName();
    const name = answer?.trim() ?? '';
    if (name !== '') actions.save(name);
    return;
  }
  const preset = actions.presets.find((p) => p.name === value);
  if (preset) {
    actions.setTag(preset.tag);
    return;
  }
  actions.load(value);
}

export interface SavedViewSelectProps {
  t: TranslateFn;
  presets: readonly PresetView[];
  views: readonly SavedView[];
  currentName: string | null;
  onChoose: (value: string) => void;
}

export function SavedViewSelect({ t, presets, views, currentName, onChoose }: SavedViewSelectProps) {
  const label = t('desktop.jobs.filters.savedView');
  return (
    <Select
      aria-label={label}
      data-testid="saved-view-select"
      // Always back on the first entry, so choosing the same entry again acts again.
      value=""
      placeholder={currentName ?? label}
      onChange={(event) => onChoose(event.target.value)}
      className="h-9 w-auto min-w-44 text-sm"
    >
      <SelectGroup label={t('desktop.jobs.savedViews.presetGroup')}>
        {presets.map((preset) => (
          <SelectItem key={preset.name} value={preset.name}>
            {preset.name}
          </SelectItem>
        ))}
      </SelectGroup>
      {views.length > 0 ? (
        <SelectGroup label={t('desktop.jobs.savedViews.userGroup')}>
          {views.map((view, index) => (
            <SelectItem key={`${index}:${view.name}`} value={view.name}>
              {view.name}
            </SelectItem>
          ))}
        </SelectGroup>
      ) : null}
      <SelectItem value={NEW_VIEW_VALUE}>{t('desktop.jobs.savedViews.addNew')}</SelectItem>
    </Select>
  );
}
