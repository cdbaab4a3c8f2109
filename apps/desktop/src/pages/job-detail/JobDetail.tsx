import { useMemo, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';
import { cn } from '@velmora/ui';
import { useLocale, useT } from '../../i18n';
import { getBackupJob, listBackupJobRuns } from '../../lib/api/backupJobs';
import { useLocalToday } from '../../lib/calendarDays';
import { shownErrorText } from '../../lib/errorText';
import { useAuthStore } from '../../store/auth';
import { useNavigation } from '../../store/nav';
import { describeSchedule, formatBytes, formatLocalDateTime, KpiCard, StatusBadge, sumBytes } from '../jobs/presentation';
import { Heatmap } from './Heatmap';
import {
  averageDurationSec,
  buildHeatmap,
  formatSeconds,
  isBeyannameSeason,
  keepLatestCount,
  successRate30d,
} from './jobFigures';
import { RunTimeline } from './RunTimeline';
import { SettingRow } from './SettingRow';

export const RUNS_LIMIT = 50;
const NO_RUNS: readonly BackupJobRunSerialized[] = [];

function useJob(jobId: string | null) {
  const accessToken = useAuthStore((s) => s.accessToken);
  const enabled = Boolean(accessToken) && Boolean(jobId);
  const job = useQuery({
    queryKey: ['backup-job', jobId],
    queryFn: () => getBackupJob(accessToken ?? '', jobId ?? ''),
    enabled,
  });
  const runs = useQuery({
    queryKey: ['backup-job-runs', jobId],
    queryFn: () => listBackupJobRuns(accessToken ?? '', jobId ?? '', { limit: RUNS_LIMIT }),
    enabled,
  });
  return { job, runs };
}

function BackToJobs() {
  const t = useT();
  const { navigate } = useNavigation();
  return (
    <button
      type="button"
      onClick={() => navigate('jobs')}
      className="mt-4 rounded-md border border-neutral-200 px-3 py-1.5 text-sm font-medium text-neutral-700 hover:bg-neutral-100"
    >
      ← {t('desktop.jobs.title')}
    </button>
  );
}

function Card({ title, children, className }: { title?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={cn('rounded-lg border border-neutral-200 bg-white p-4', className)}>
      {title ? <h2 className="mb-2 text-sm font-semibold text-neutral-900">{title}</h2> : null}
      {children}
    </section>
  );
}

// Buttons of actions this version does not offer: shown, and they do nothing.
const idleButton =
  'rounded-md border border-neutral-200 px-3 py-1.5 text-sm font-medium text-neutral-700 hover:bg-neutral-100';

/** Asks the question through the page's confirm, which the desktop host answers asynchronously. */
async function askConfirm(question: string): Promise<boolean> {
  return (await Promise.resolve(window.confirm(question) as boolean | Promise<boolean>)) === true;
}

function JobHeader({ job }: { job: BackupJobSerialized }) {
  const t = useT();
  const [asking, setAsking] = useState(false);
  const [deleteRefused, setDeleteRefused] = useState(false);

  const onDelete = async () => {
    setAsking(true);
    try {
      // The service has no call that deletes a job: after "yes" the page says so and sends nothing.
      if (await askConfirm(t('desktop.jobs.detail.deleteConfirm'))) setDeleteRefused(true);
    } catch {
      // No dialog could be shown: the page stays as it is.
    } finally {
      setAsking(false);
    }
  };

  const sources = Array.isArray(job.sources) ? job.sources.length : 0;
  const tags = job.tags.join(', ');

  return (
    <Card>
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0">
          <div className="flex flex-wrap items-center gap-2">
            <h1 className="text-xl font-semibold text-neutral-900">{job.name}</h1>
            <StatusBadge status={job.status} />
          </div>
          <p className="mt-1 flex flex-wrap gap-x-4 gap-y-1 text-sm text-neutral-600" data-testid="job-facts">
            {sources > 0 ? <span>📁 {sources} kaynak</span> : null}
            <span>🕐 {describeSchedule(job.schedule)}</span>
            <span>🔒 AES-256</span>
            {tags ? <span>🏷 {tags}</span> : null}
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          <button type="button" className={idleButton}>
            ▶ {t('desktop.jobs.actions.runNow')}
          </button>
          <button type="button" className={idleButton}>
            🧪 {t('desktop.jobs.actions.dryRun')}
          </button>
          <button type="button" className={idleButton}>
            {job.status === 'paused' ? `▶ ${t('desktop.jobs.actions.resume')}` : `⏸ ${t('desktop.jobs.actions.pause')}`}
          </button>
          <button type="button" className={idleButton}>
            ⚙ {t('desktop.jobs.actions.edit')}
          </button>
          <button
            type="button"
            data-testid="job-delete"
            disabled={asking}
            onClick={() => void onDelete()}
            className="rounded-md border border-red-300 px-3 py-1.5 text-sm font-medium text-red-700 hover:bg-red-50 disabled:opacity-60"
          >
            🗑 {t('desktop.jobs.actions.delete')}
          </button>
        </div>
      </div>
      {deleteRefused ? (
        <p role="status" data-testid="delete-unavailable" className="mt-3 rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-900">
          {t('desktop.jobs.detail.deleteUnavailable')}
        </p>
      ) : null}
    </Card>
  );
}

function JobPage({ job, runs, runsLoading }: { job: BackupJobSerialized; runs: readonly BackupJobRunSerialized[]; runsLoading: boolean }) {
  const t = useT();
  const { locale } = useLocale();
  const { navigate } = useNavigation();
  const now = new Date();
  // Kept while the runs and the local date stay the same, so a re-render does not move the
  // heatmap's scroll; a page left open past midnight moves on to the new day.
  const today = useLocalToday();
  const days = useMemo(() => buildHeatmap(runs), [runs, today]);

  const rate = successRate30d(runs, now);
  const successWord = t('desktop.jobs.runStatus.success').toLocaleLowerCase(locale === 'tr' ? 'tr-TR' : 'en-US');
  const totalSize = formatBytes(sumBytes(runs.map((r) => r.bytes_uploaded)));
  const keepLatest = keepLatestCount(job.retention);
  const noFollow = (e: { preventDefault: () => void }) => e.preventDefault();

  return (
    <section className="flex flex-col gap-4 p-6">
      <nav className="text-sm text-neutral-500" aria-label="breadcrumb">
        <button type="button" onClick={() => navigate('jobs')} className="font-medium text-brand-700 hover:underline">
          {t('desktop.jobs.title')}
        </button>
        {' / '}
        <span className="text-neutral-900">{job.name}</span>
      </nav>

      <JobHeader job={job} />

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-4" data-testid="job-kpis">
        <KpiCard label={t('desktop.jobs.detail.kpiTotalRuns')} value={job.run_count_total} />
        <KpiCard
          label={t('desktop.jobs.detail.kpiSuccessRate')}
          value={rate.percent === null ? '—' : `${rate.percent}%`}
          hint={rate.percent === null ? '—' : `${rate.successes}/${rate.total} ${successWord}`}
        />
        <KpiCard label={t('desktop.jobs.detail.kpiAvgDuration')} value={formatSeconds(averageDurationSec(runs))} />
        <KpiCard label={t('desktop.jobs.detail.kpiTotalSize')} value={totalSize} />
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <div className="flex min-w-0 flex-col gap-4 lg:col-span-2">
          <Heatmap days={days} />
          <RunTimeline runs={runs} loading={runsLoading} />
        </div>
        <div className="flex min-w-0 flex-col gap-4">
          {isBeyannameSeason(now) ? (
            <section className="rounded-lg border border-l-4 border-neutral-200 border-l-amber-400 bg-amber-50 p-4 text-sm" data-testid="tax-notice">
              <p className="font-semibold text-amber-900">⚠ Beyanname dönemi yaklaşıyor</p>
              <p className="mt-1 text-amber-900">15-25 ay başlangıcı muhasebe yoğun. Sıklığı saatlik yapmanız önerilir.</p>
            </section>
          ) : null}

          <Card title={t('desktop.jobs.detail.settingsTitle')}>
            <dl data-testid="job-settings">
              <SettingRow label="Tür" value={job.type} />
              <SettingRow label="Zamanlama" value={describeSchedule(job.schedule)} />
              <SettingRow label="Saklama" value={keepLatest === null ? '—' : `Son ${keepLatest} snapshot`} />
              <SettingRow label="Şifreleme" value="AES-256-GCM (master)" />
              <SettingRow label="Etiketler" value={job.tags.length > 0 ? job.tags.join(', ') : '—'} />
              <SettingRow label="Sonraki çalışma" value={formatLocalDateTime(job.next_run_at, locale)} />
              <SettingRow label="Son çalışma" value={formatLocalDateTime(job.last_run_at, locale)} />
            </dl>
            {/* Editing every setting is not offered yet; the button is there and does nothing. */}
            <button type="button" className={cn(idleButton, 'mt-3 w-full')}>
              ⚙ Tüm Ayarları Düzenle
            </button>
          </Card>

          <Card title={t('desktop.jobs.detail.storageTitle')}>
            <div className="flex items-baseline justify-between text-sm">
              <span className="text-neutral-600">{job.run_count_success} snapshot</span>
              <span className="font-bold text-neutral-900">{totalSize}</span>
            </div>
            <div className="mt-2 h-2 overflow-hidden rounded-full bg-neutral-100">
              <div
                className="h-full rounded-full bg-brand-500"
                data-testid="storage-bar"
                style={{ width: `${Math.min(100, runs.length * 5)}%` }}
              />
            </div>
            <p className="mt-2 text-xs text-neutral-500">Sıkıştırma + deduplikasyon Kopia tarafında otomatik uygulanır.</p>
          </Card>

          <Card title="❓ Yardım">
            <ul className="space-y-1 text-sm">
              {[`→ ${job.type} yedeği nasıl çalışır?`, "→ Snapshot'tan dosya nasıl geri alınır?", '→ Beyanname dönemi yedek stratejisi'].map(
                (text) => (
                  <li key={text}>
                    <a href="#" onClick={noFollow} className="text-brand-700 hover:underline">
                      {text}
                    </a>
                  </li>
                ),
              )}
            </ul>
          </Card>
        </div>
      </div>
    </section>
  );
}

/** One backup job: figures, a year of activity, the latest runs and its settings. */
export function JobDetail({ jobId }: { jobId?: string } = {}) {
  const t = useT();
  const { selectedJobId } = useNavigation();
  const id = jobId ?? selectedJobId ?? null;
  const { job, runs } = useJob(id);

  if (!id) {
    return (
      <section className="p-6">
        <p className="text-neutral-700">Görev seçilmedi.</p>
        <BackToJobs />
      </section>
    );
  }
  if (job.isPending) {
    return <p className="p-6 text-neutral-500">Yükleniyor…</p>;
  }
  if (job.isError || !job.data) {
    const message = job.error === null ? '' : shownErrorText(job.error, t);
    return (
      <section className="p-6">
        <p className="font-medium text-red-700">Görev yüklenemedi.</p>
        {message ? <pre className="mt-2 whitespace-pre-wrap rounded-md bg-neutral-100 p-3 text-xs text-neutral-800">{message}</pre> : null}
        <BackToJobs />
      </section>
    );
  }
  return <JobPage job={job.data} runs={runs.data?.data ?? NO_RUNS} runsLoading={runs.isPending} />;
}
