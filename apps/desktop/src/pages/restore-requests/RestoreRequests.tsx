import { useCallback, useMemo, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { restoreRequestStatuses } from '@velmora/shared';
import { useLocale, useT } from '../../i18n';
import {
  listRestoreRequests,
  markRestoreRequestCompleted,
  RESTORE_REQUESTS_PENDING_COUNT_KEY,
  respondToRestoreRequest,
  type RestoreRequestSerialized,
  type RestoreRequestStatus,
} from '../../lib/api/restoreRequests';
import { pickRestoreTargetDirectory } from '../../lib/kopiaRestore';
import { IDLE, runRestoreFlow, type RestoreFlowState } from '../../lib/restoreFlow';
import { useAuthStore } from '../../store/auth';
import { RequestDrawer } from './RequestDrawer';
import { RespondModal } from './RespondModal';
import { RestoreFlowBanner } from './RestoreFlowBanner';
import { computeKpis, formatWhen, LIST_LIMIT, shortId, truncate, type RespondMode } from './requestRows';
import { StatusBadge } from './StatusBadge';
import { errorText, shownErrorText } from '../../lib/errorText';

const NS = 'desktop.restoreRequests';
const REFRESH_MS = 30_000;
/** Every status filter's list; answering a request reloads them all. */
export const RESTORE_REQUESTS_FAMILY = ['restore-requests'] as const;

type Filter = RestoreRequestStatus | '';

// Drawn rather than an emoji: not every desktop has an emoji font.
function InboxIcon() {
  return (
    <svg viewBox="0 0 24 24" className="mx-auto h-10 w-10 text-neutral-400" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <path d="M3 13.5h4.5l1.5 2.5h6l1.5-2.5H21" strokeLinejoin="round" />
      <path d="M5.5 5h13L21 13.5V19a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1v-5.5L5.5 5Z" strokeLinejoin="round" />
    </svg>
  );
}

function KpiCard({ label, value, testId }: { label: string; value: number; testId: string }) {
  return (
    <div className="rounded-lg border border-neutral-200 bg-white px-4 py-3">
      <div className="text-xs font-medium uppercase tracking-wide text-neutral-500">{label}</div>
      <div className="mt-1 text-2xl font-semibold tabular-nums text-neutral-900" data-testid={testId}>
        {value}
      </div>
    </div>
  );
}

export function RestoreRequests() {
  const t = useT();
  const { locale } = useLocale();
  const accessToken = useAuthStore((s) => s.accessToken);
  const queryClient = useQueryClient();

  const [filter, setFilter] = useState<Filter>('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [mode, setMode] = useState<RespondMode | null>(null);
  const [responding, setResponding] = useState(false);
  const [respondError, setRespondError] = useState<string | null>(null);
  const [banner, setBanner] = useState<RestoreFlowState>(IDLE);
  const [restoring, setRestoring] = useState<ReadonlySet<string>>(() => new Set());

  const query = useQuery({
    queryKey: ['restore-requests', { status: filter }],
    queryFn: ({ signal }) =>
      listRestoreRequests(accessToken ?? '', { status: filter === '' ? undefined : filter, limit: LIST_LIMIT }, signal),
    enabled: Boolean(accessToken),
    refetchInterval: REFRESH_MS,
  });
  // A service that answers more than was asked for still gets only the first rows shown and counted.
  const rows = useMemo(() => (query.data?.items ?? []).slice(0, LIST_LIMIT), [query.data]);
  const kpis = useMemo(() => computeKpis(rows, Date.now()), [rows]);
  const selected = selectedId === null ? undefined : rows.find((row) => row.id === selectedId);

  const reload = useCallback(() => queryClient.invalidateQueries({ queryKey: RESTORE_REQUESTS_FAMILY }), [queryClient]);
  // An answer also changes the navigation's pending count; it should not wait for its own minute.
  const reloadAfterAnswer = useCallback(() => {
    void reload();
    void queryClient.invalidateQueries({ queryKey: RESTORE_REQUESTS_PENDING_COUNT_KEY });
  }, [queryClient, reload]);

  const markRestoring = useCallback((id: string, on: boolean) => {
    setRestoring((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  /**
   * Restores one request's snapshot. With `answer`, the acceptance is sent only after the
   * checks passed and a folder was chosen, so a request is never accepted without a restore
   * being started. The flow outlives the page: the completion report is still sent.
   */
  const restoreRequest = useCallback(
    async (request: RestoreRequestSerialized, answer?: { notes: string | null; onAccepted: () => void }) => {
      const token = accessToken ?? '';
      markRestoring(request.id, true);
      try {
        await runRestoreFlow(
          {
            source: { accountId: request.accountId, snapshotId: request.snapshotId },
            requestAccepted: answer === undefined,
            chooseFolder: () => pickRestoreTargetDirectory(),
            confirm: answer
              ? async () => {
                  const answered = await respondToRestoreRequest(token, request.id, {
                    status: 'accepted',
                    notes: answer.notes,
                  });
                  reloadAfterAnswer();
                  answer.onAccepted();
                  return answered.status === 'accepted'
                    ? { accountId: answered.accountId, snapshotId: answered.snapshotId }
                    : null;
                }
              : undefined,
            report: async ({ targetDir, durationMs }) => {
              try {
                await markRestoreRequestCompleted(token, request.id, { target_dir: targetDir, duration_ms: durationMs });
                void reload();
              } catch (error) {
                // The folder stays out of the log.
                console.warn('[restore] /complete çağrısı başarısız:', request.id, errorText(error));
              }
            },
          },
          setBanner,
        );
      } finally {
        markRestoring(request.id, false);
      }
    },
    [accessToken, markRestoring, reload, reloadAfterAnswer],
  );

  const closeDrawer = () => {
    setSelectedId(null);
    setMode(null);
  };

  const onConfirm = async (notes: string | null) => {
    if (!selected || mode === null) return;
    const request = selected;
    setRespondError(null);
    setResponding(true);
    let closed = false;
    const closeDialog = () => {
      if (closed) return;
      closed = true;
      setResponding(false);
      setMode(null);
    };
    try {
      if (mode === 'reject') {
        await respondToRestoreRequest(accessToken ?? '', request.id, { status: 'rejected', notes });
        reloadAfterAnswer();
        closeDialog();
        return;
      }
      await restoreRequest(request, { notes, onAccepted: closeDialog });
      // Stopped before the answer (checks, no folder): nothing was sent, the banner says why.
      closeDialog();
    } catch (error) {
      if (closed) return;
      setRespondError(shownErrorText(error, t));
      setResponding(false);
    }
  };

  return (
    <section className="mx-auto flex max-w-6xl flex-col gap-4 p-6">
      <header>
        <h1 className="text-2xl font-semibold text-neutral-900">{t(`${NS}.title`)}</h1>
        <p className="mt-1 text-sm text-neutral-600">{t(`${NS}.subtitle`)}</p>
      </header>

      <RestoreFlowBanner state={banner} onClose={() => setBanner(IDLE)} />

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <KpiCard label={t(`${NS}.kpis.pending`)} value={kpis.pending} testId="kpi-pending" />
        <KpiCard label={t(`${NS}.kpis.last24h`)} value={kpis.last24h} testId="kpi-last24h" />
        <KpiCard label={t(`${NS}.kpis.accepted`)} value={kpis.accepted} testId="kpi-accepted" />
        <KpiCard label={t(`${NS}.kpis.completed`)} value={kpis.completed} testId="kpi-completed" />
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <label htmlFor="restore-requests-status" className="text-sm font-medium text-neutral-700">
          {t(`${NS}.filters.statusLabel`)}:
        </label>
        <select
          id="restore-requests-status"
          value={filter}
          onChange={(event) => setFilter(event.target.value as Filter)}
          className="rounded-md border border-neutral-300 bg-white px-2 py-1.5 text-sm"
        >
          <option value="">{t(`${NS}.filters.all`)}</option>
          {restoreRequestStatuses.map((status) => (
            <option key={status} value={status}>
              {t(`${NS}.status.${status}`)}
            </option>
          ))}
        </select>
        <span className="ml-auto text-xs text-neutral-500">{t(`${NS}.polling.info`)}</span>
      </div>

      {query.isLoading ? <p className="text-sm text-neutral-500">{t(`${NS}.load.loading`)}</p> : null}
      {query.isError ? (
        <div className="flex items-center gap-3 rounded-md border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-800">
          <span>{t(`${NS}.load.error`)}</span>
          <button
            type="button"
            onClick={() => void query.refetch()}
            className="rounded-md border border-red-300 px-2 py-1 font-medium hover:bg-red-100"
          >
            {t(`${NS}.load.retry`)}
          </button>
        </div>
      ) : null}
      {!query.isLoading && !query.isError && rows.length === 0 ? (
        <div className="rounded-lg border border-dashed border-neutral-300 px-6 py-10 text-center" data-testid="requests-empty">
          <InboxIcon />
          <p className="mt-2 font-medium text-neutral-900">{t(`${NS}.empty.title`)}</p>
          <p className="mt-1 text-sm text-neutral-600">{t(`${NS}.empty.body`)}</p>
        </div>
      ) : null}
      {rows.length > 0 ? (
        <div className="overflow-x-auto rounded-lg border border-neutral-200">
          <table className="w-full text-left text-sm">
            <thead className="bg-neutral-50 text-xs uppercase tracking-wide text-neutral-500">
              <tr>
                <th className="px-4 py-2 font-medium">{t(`${NS}.table.requestedAt`)}</th>
                <th className="px-4 py-2 font-medium">{t(`${NS}.table.snapshot`)}</th>
                <th className="px-4 py-2 font-medium">{t(`${NS}.table.device`)}</th>
                <th className="px-4 py-2 font-medium">{t(`${NS}.table.status`)}</th>
                <th className="px-4 py-2 font-medium">{t(`${NS}.table.notes`)}</th>
              </tr>
            </thead>
            <tbody className="divide-y divide-neutral-100">
              {rows.map((row) => (
                <tr
                  key={row.id}
                  data-testid="request-row"
                  data-request-id={row.id}
                  tabIndex={0}
                  onClick={() => setSelectedId(row.id)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter') setSelectedId(row.id);
                  }}
                  className="cursor-pointer hover:bg-neutral-50"
                >
                  <td className="whitespace-nowrap px-4 py-2">{formatWhen(row.requestedAt, locale)}</td>
                  <td className="px-4 py-2 font-mono" title={row.snapshotId}>
                    {shortId(row.snapshotId)}
                  </td>
                  <td className="px-4 py-2 font-mono">{row.deviceId ? shortId(row.deviceId) : '—'}</td>
                  <td className="px-4 py-2">
                    <StatusBadge status={row.status} />
                  </td>
                  <td className="px-4 py-2 text-neutral-700">{truncate(row.notes)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}

      {selected ? (
        <RequestDrawer
          request={selected}
          restoring={restoring.has(selected.id)}
          onClose={closeDrawer}
          onRespond={(next) => setMode(next)}
          onRestore={() => void restoreRequest(selected)}
        />
      ) : null}
      {selected && mode !== null ? (
        <RespondModal
          key={`${selected.id}:${mode}`}
          mode={mode}
          busy={responding}
          error={respondError}
          onConfirm={(notes) => void onConfirm(notes)}
          onClose={() => setMode(null)}
        />
      ) : null}
    </section>
  );
}
