import { useMemo, useState } from 'react';
import { Button, Input, Select, SelectItem, useSavedView } from '@velmora/ui';
import { useLocale, useT } from '../../i18n';
import { useBackupJobsList, type JobListFilters, type JobListRow } from '../../lib/api/backupJobs';
import { useNavigation } from '../../store/nav';
import { computeJobKpis } from './kpis';
import { formatBytes, formatLocalDateTime, KpiCard } from './presentation';
import { chooseSavedView, presetViews, SavedViewSelect } from './SavedViewSelect';
import { JobsTable } from './JobsTable';

export const SAVED_VIEWS_KEY = 'desktop:jobs:views';

const NO_FILTERS: JobListFilters = { search: '', type: '', status: '', tag: '' };

// Option labels are Turkish in both languages. vm and disk_image are not offered yet.
const TYPE_OPTIONS: readonly [string, string][] = [
  ['folder', 'Klasör'],
  ['database', 'Veritabanı'],
  ['logo', 'Logo'],
  ['mikro', 'Mikro'],
  ['eta', 'Eta'],
  ['netsis', 'Netsis'],
  ['imap', 'Mail (IMAP)'],
  ['pst', 'PST'],
  ['system', 'Sistem'],
];

const STATUS_OPTIONS: readonly [string, string][] = [
  ['active', 'Aktif'],
  ['paused', 'Duraklatıldı'],
  ['error', 'Hata'],
  ['draft', 'Taslak'],
];

const NO_ROWS: readonly JobListRow[] = [];

/**
 * A stored view's state as filters: anything that is not text clears that filter, and so does
 * a type or status the selects do not offer, so that the list never filters by a value the
 * selects cannot show.
 */
function filtersOf(state: Readonly<Record<string, unknown>>): JobListFilters {
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  const offered = (value: unknown, options: readonly [string, string][]) =>
    options.some(([option]) => option === value) ? (value as string) : '';
  return {
    search: text(state.search),
    type: offered(state.type, TYPE_OPTIONS),
    status: offered(state.status, STATUS_OPTIONS),
    tag: text(state.tag),
  };
}

interface FilterSelectProps {
  label: string;
  testId: string;
  /** Label of the empty value, which filters nothing. */
  anyLabel: string;
  options: readonly [string, string][];
  value: string;
  onChange: (value: string) => void;
}

function FilterSelect({ label, testId, anyLabel, options, value, onChange }: FilterSelectProps) {
  return (
    <Select
      aria-label={label}
      data-testid={testId}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className="h-9 w-auto text-sm"
    >
      <SelectItem value="">{anyLabel}</SelectItem>
      {options.map(([optionValue, optionLabel]) => (
        <SelectItem key={optionValue} value={optionValue}>
          {optionLabel}
        </SelectItem>
      ))}
    </Select>
  );
}

export function Jobs() {
  const t = useT();
  const { locale } = useLocale();
  const { navigate } = useNavigation();
  const [filters, setFilters] = useState<JobListFilters>(NO_FILTERS);
  const set = (key: keyof JobListFilters, value: string) => setFilters((f) => ({ ...f, [key]: value }));

  const views = useSavedView({
    storageKey: SAVED_VIEWS_KEY,
    state: filters,
    onLoad: (state) => setFilters(filtersOf(state)),
  });
  const presets = useMemo(() => presetViews(t), [t]);

  const list = useBackupJobsList(filters);
  const rows = list.data?.data ?? NO_ROWS;
  const kpis = useMemo(() => computeJobKpis(rows), [rows]);

  const successLabel = t('desktop.jobs.kpis.success7d');

  return (
    <section className="flex flex-col gap-5 p-6">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold text-neutral-900">{t('desktop.jobs.title')}</h1>
          <p className="mt-1 text-sm text-neutral-500">{t('desktop.jobs.subtitle')}</p>
        </div>
        <div className="flex gap-2">
          {/* Pausing every job is not offered yet; the button is there and does nothing. */}
          <Button variant="secondary" size="sm" onClick={() => {}}>
            {'⏸ '}
            {t('desktop.jobs.pauseAll')}
          </Button>
          <Button size="sm" data-testid="jobs-new" onClick={() => navigate('jobs-new')}>
            {t('desktop.jobs.newButton')}
          </Button>
        </div>
      </header>

      {rows.length > 0 ? (
        <div className="flex items-start gap-3 rounded-lg border border-brand-200 bg-brand-50 p-4">
          <span aria-hidden="true">💡</span>
          <div>
            <div className="font-semibold text-brand-900">{t('desktop.jobs.banner.title')}</div>
            <div className="text-sm text-brand-800">{t('desktop.jobs.banner.body')}</div>
          </div>
        </div>
      ) : null}

      <div className="grid grid-cols-4 gap-4" data-testid="jobs-kpis">
        <KpiCard label={t('desktop.jobs.kpis.active')} value={String(kpis.active)} />
        <KpiCard
          label={successLabel}
          value={kpis.successValue}
          hint={kpis.successPct === null ? undefined : `${kpis.successPct}% ${successLabel}`}
        />
        <KpiCard
          label={t('desktop.jobs.kpis.nextRun')}
          value={kpis.nextRun ? formatLocalDateTime(kpis.nextRun.at, locale) : '—'}
          hint={kpis.nextRun?.name}
        />
        <KpiCard label={t('desktop.jobs.kpis.totalSize')} value={formatBytes(kpis.totalBytes)} />
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <Input
          type="text"
          data-testid="jobs-search"
          aria-label={t('desktop.jobs.filters.searchPlaceholder')}
          placeholder={`🔍 ${t('desktop.jobs.filters.searchPlaceholder')}`}
          value={filters.search}
          onChange={(event) => set('search', event.target.value)}
          className="h-9 w-72 text-sm"
        />
        <FilterSelect
          label={t('desktop.jobs.table.type')}
          testId="jobs-type"
          anyLabel={t('desktop.jobs.filters.allTypes')}
          options={TYPE_OPTIONS}
          value={filters.type}
          onChange={(value) => set('type', value)}
        />
        <FilterSelect
          label={t('desktop.jobs.table.status')}
          testId="jobs-status"
          anyLabel={t('desktop.jobs.filters.allStatuses')}
          options={STATUS_OPTIONS}
          value={filters.status}
          onChange={(value) => set('status', value)}
        />
        <SavedViewSelect
          t={t}
          presets={presets}
          views={views.views}
          currentName={views.currentName}
          onChoose={(value) =>
            chooseSavedView(value, {
              presets,
              askName: () => window.prompt(t('desktop.jobs.savedViews.namePrompt')),
              save: views.save,
              load: views.load,
              setTag: (tag) => set('tag', tag),
            })
          }
        />
      </div>

      {list.isLoading ? <p className="text-sm text-neutral-500">Yükleniyor…</p> : null}
      {list.isError ? <p className="text-sm text-red-600">Liste alınamadı.</p> : null}

      {!list.isLoading && rows.length === 0 ? (
        <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-neutral-300 p-10 text-center">
          <span aria-hidden="true" className="text-4xl">
            💾
          </span>
          <h2 className="text-lg font-semibold text-neutral-900">{t('desktop.jobs.empty.title')}</h2>
          <p className="max-w-md text-sm text-neutral-500">{t('desktop.jobs.empty.body')}</p>
          <Button className="mt-2" onClick={() => navigate('jobs-new')}>
            {t('desktop.jobs.empty.cta')}
          </Button>
        </div>
      ) : null}

      {rows.length > 0 ? <JobsTable rows={rows} onOpen={(jobId) => navigate('job-detail', { jobId })} /> : null}
    </section>
  );
}
