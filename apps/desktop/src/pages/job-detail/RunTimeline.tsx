import type { BackupJobRunSerialized } from '@velmora/shared';
import { cn } from '@velmora/ui';
import { useLocale, useT } from '../../i18n';
import { formatBytes, formatLocalDateTime, runStatusTone } from '../jobs/presentation';
import { FAIL_COLOUR, NEUTRAL_400, OK_COLOUR } from '../../lib/palette';
import { formatSeconds } from './jobFigures';

const SHOWN = 20;

const DOT: Record<string, string> = {
  success: OK_COLOUR,
  warning: '#f59e0b', // amber 500, a shade darker than a warning elsewhere
  failed: FAIL_COLOUR,
};
const MARK: Record<string, string> = { success: '✓ ', warning: '⚠ ', failed: '✗ ' };

function RunItem({ run }: { run: BackupJobRunSerialized }) {
  const t = useT();
  const { locale } = useLocale();
  const started = formatLocalDateTime(run.started_at, locale);
  const duration = run.duration_sec ? ` · ${formatSeconds(run.duration_sec)}` : '';
  const bytes = run.bytes_uploaded ? ` — ${formatBytes(run.bytes_uploaded)}` : '';
  return (
    <li className="relative pb-4 pl-5 last:pb-0" data-run-id={run.id} data-run-status={run.status}>
      <span
        aria-hidden="true"
        className="absolute -left-[6.5px] top-1 h-3 w-3 rounded-full ring-2 ring-white"
        style={{ backgroundColor: DOT[run.status] ?? NEUTRAL_400 }}
      />
      <div className="text-xs text-neutral-500">
        {started}
        {duration}
      </div>
      <div className={cn('text-sm font-medium', runStatusTone(run.status).className)}>
        {MARK[run.status] ?? ''}
        {t(`desktop.jobs.runStatus.${run.status}`)}
        {bytes}
      </div>
      {run.error_code ? (
        <div className="mt-0.5 text-xs text-neutral-700">
          Hata kodu: <code className="font-mono">{run.error_code}</code>
          {run.error_message ? ` — ${run.error_message}` : ''}
        </div>
      ) : null}
    </li>
  );
}

/** The latest runs in the service's order, on a vertical line. */
export function RunTimeline({ runs, loading }: { runs: readonly BackupJobRunSerialized[]; loading: boolean }) {
  const t = useT();
  return (
    <section className="rounded-lg border border-neutral-200 bg-white p-4" data-testid="run-timeline">
      <div className="flex items-baseline justify-between gap-2">
        <h2 className="text-sm font-semibold text-neutral-900">{t('desktop.jobs.detail.timelineTitle')}</h2>
        <span className="text-xs text-neutral-500">son {Math.min(SHOWN, runs.length)} çalışma</span>
      </div>
      {loading ? (
        <p className="mt-3 text-sm text-neutral-500">Yükleniyor…</p>
      ) : runs.length === 0 ? (
        <p className="mt-3 text-sm text-neutral-500">Henüz çalışma kaydı yok.</p>
      ) : (
        <>
          <ol className="ml-1.5 mt-3 border-l border-neutral-200">
            {runs.slice(0, SHOWN).map((run) => (
              <RunItem key={run.id} run={run} />
            ))}
          </ol>
          {runs.length > SHOWN ? (
            // The full history is not offered yet; the button is there and does nothing.
            <button type="button" className="mt-3 text-sm font-medium text-brand-700 hover:underline">
              Tüm geçmişi göster ({runs.length} satır) →
            </button>
          ) : null}
        </>
      )}
    </section>
  );
}
