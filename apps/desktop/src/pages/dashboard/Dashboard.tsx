import { useT } from '../../i18n';
import { useAuthStore } from '../../store/auth';
import { useNavigation } from '../../store/nav';
import { ContextualHint } from '../../components/hints/ContextualHint';
import { formatBytes } from '../jobs/presentation';
import { ActivityGrid } from './ActivityGrid';
import { AlarmBanner } from './AlarmBanner';
import { BeyannameWidget } from './BeyannameWidget';
import { Card } from './Card';
import { DueList } from './DueList';
import { displayName, formatRelative, greeting, successesLastDay } from './figures';
import { KpiCard } from './KpiCard';
import { RecentActivity } from './RecentActivity';
import { StorageCard } from './StorageCard';
import { TrendChart } from './TrendChart';
import { useDashboardData } from './useDashboardData';

const secondaryButton =
  'rounded-md border border-neutral-200 bg-white px-3 py-1.5 text-sm font-medium text-neutral-700 hover:bg-neutral-100';
const primaryButton = 'rounded-md bg-brand-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-brand-700';

function openHelp() {
  // The layout's key handler owns the help drawer; F1 is how everything else opens it too.
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F1' }));
}

function loadErrorKey(jobsFailed: boolean, runsFailed: boolean): string | null {
  if (jobsFailed && runsFailed) return 'desktop.jobs.dashboard.loadError.both';
  if (jobsFailed) return 'desktop.jobs.dashboard.loadError.jobs';
  if (runsFailed) return 'desktop.jobs.dashboard.loadError.runs';
  return null;
}

/** The account at a glance: the first page after unlocking. */
export function Dashboard() {
  const t = useT();
  const { navigate } = useNavigation();
  const user = useAuthStore((s) => s.user);
  const { jobs, runs, figures, jobsFailed, runsFailed } = useDashboardData();

  // The header follows the clock at every rendering; the rest follows the lists.
  const now = new Date();
  const name = displayName(user);
  const errorKey = loadErrorKey(jobsFailed, runsFailed);

  return (
    <section className="flex flex-col gap-5 p-6" data-testid="dashboard">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0">
          <h1 className="text-2xl font-semibold text-neutral-900">{`👋 ${greeting(now)} ${name}`.trimEnd()}</h1>
          <p className="mt-1 text-sm text-neutral-500" data-testid="dashboard-summary">
            {`${figures.activeJobs} aktif görev · son 24 saatte ${successesLastDay(runs, now.getTime())} başarılı yedek`}
          </p>
        </div>
        <div className="flex gap-2">
          {/* Reports are not offered yet; the button is there and does nothing. */}
          <button type="button" className={secondaryButton} onClick={() => {}}>
            📊 Rapor İndir
          </button>
          <button type="button" className={primaryButton} onClick={() => navigate('jobs-new')}>
            + Yeni Görev
          </button>
        </div>
      </header>

      {/* A list that could not be loaded is not an empty account: say so instead of "all clear". */}
      {errorKey ? (
        <p role="alert" data-testid="dashboard-load-error" className="rounded-md border border-red-200 bg-red-50 px-4 py-2 text-sm text-red-800">
          {t(errorKey)}
        </p>
      ) : null}

      {jobs.length === 0 && !jobsFailed ? (
        <ContextualHint
          id="dashboard-empty-welcome"
          title="İlk yedeğine başlayalım mı?"
          body={
            <p>
              Sol üstten "Yedek Görevleri" → "+ Yeni Görev" ile başla. Logo, Mikro, Eta, Netsis kullanıyorsan preset'ler
              kurulum yolunu otomatik doldurur. F1 tuşuyla her zaman yardım açabilirsin.
            </p>
          }
          actionLabel="Yardım Merkezi (F1)"
          onAction={openHelp}
        />
      ) : null}

      <AlarmBanner alarms={figures.alarms} jobNames={figures.jobNames} onDetails={() => navigate('jobs')} />

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-4" data-testid="dashboard-kpis">
        <KpiCard tone="success" icon="✅" label={t('desktop.jobs.kpis.active')} value={String(figures.activeJobs)} />
        <KpiCard
          tone="success"
          icon="📊"
          label={t('desktop.jobs.kpis.success7d')}
          value={figures.success7d === null ? '—' : `${figures.success7d}%`}
          progressPct={figures.success7d ?? 0}
        />
        <KpiCard
          tone="orange"
          icon="⏰"
          label={t('desktop.jobs.kpis.nextRun')}
          value={figures.nextRun ? figures.nextRun.relative : '—'}
          hint={figures.nextRun?.name}
        />
        <KpiCard
          tone="default"
          icon="💾"
          label={t('desktop.jobs.kpis.totalSize')}
          value={figures.totalBytes === '0' ? '—' : formatBytes(figures.totalBytes)}
        />
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <Card
          className="lg:col-span-2"
          testId="dashboard-trend"
          title={t('desktop.jobs.dashboard.trendTitle')}
          subtitle="Günlük başarılı yedek + ortalama süre"
        >
          <TrendChart buckets={figures.trend} />
        </Card>
        <DueList jobs={figures.due} />
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <ActivityGrid rows={figures.grid} counts={figures.counts} />
        <StorageCard totals={figures.storage} />
        <RecentActivity runs={figures.latest} jobNames={figures.jobNames} />
      </div>

      <BeyannameWidget periods={figures.beyanname} />
    </section>
  );
}
