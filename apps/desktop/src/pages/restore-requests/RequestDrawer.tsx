import type { ReactNode } from 'react';
import { useLocale, useT } from '../../i18n';
import type { RestoreRequestSerialized } from '../../lib/api/restoreRequests';
import { formatWhen, type RespondMode } from './requestRows';
import { StatusBadge } from './StatusBadge';

const NS = 'desktop.restoreRequests';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="py-2">
      <dt className="text-xs font-medium uppercase tracking-wide text-neutral-500">{label}</dt>
      <dd className="mt-0.5 break-all text-sm text-neutral-900">{children}</dd>
    </div>
  );
}

export interface RequestDrawerProps {
  request: RestoreRequestSerialized;
  /** A restore of this request is under way on this page. */
  restoring: boolean;
  onClose: () => void;
  onRespond: (mode: RespondMode) => void;
  onRestore: () => void;
}

/** One request in full. Every text from the service is shown as plain text. */
export function RequestDrawer({ request, restoring, onClose, onRespond, onRestore }: RequestDrawerProps) {
  const t = useT();
  const { locale } = useLocale();
  const pending = request.status === 'pending';
  return (
    <div className="fixed inset-0 z-40 flex justify-end bg-black/30" data-testid="request-drawer-backdrop" onClick={onClose}>
      <aside
        role="dialog"
        aria-modal="true"
        aria-label={t(`${NS}.detail.title`)}
        data-testid="request-drawer"
        className="flex h-full w-full max-w-md flex-col bg-white shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="flex items-center justify-between border-b border-neutral-200 px-5 py-4">
          <h2 className="text-lg font-semibold text-neutral-900">{t(`${NS}.detail.title`)}</h2>
          <button
            type="button"
            aria-label={t(`${NS}.actions.close`)}
            title={t(`${NS}.actions.close`)}
            onClick={onClose}
            className="rounded px-2 py-1 text-neutral-500 hover:bg-neutral-100"
          >
            ✕
          </button>
        </header>
        <div className="min-h-0 flex-1 overflow-auto px-5 py-4">
          <StatusBadge status={request.status} />
          <dl className="mt-3 divide-y divide-neutral-100">
            <Row label={t(`${NS}.detail.snapshotIdLabel`)}>
              <span className="font-mono">{request.snapshotId}</span>
            </Row>
            <Row label={t(`${NS}.detail.deviceLabel`)}>
              {request.deviceId ? <span className="font-mono">{request.deviceId}</span> : t(`${NS}.detail.deviceNone`)}
            </Row>
            <Row label={t(`${NS}.detail.requestedByLabel`)}>
              <span className="font-mono">{request.requestedBy}</span>
            </Row>
            <Row label={t(`${NS}.detail.requestedAtLabel`)}>{formatWhen(request.requestedAt, locale)}</Row>
            {request.respondedAt ? (
              <Row label={t(`${NS}.detail.respondedAtLabel`)}>{formatWhen(request.respondedAt, locale)}</Row>
            ) : null}
            {request.completedAt ? (
              <Row label={t(`${NS}.detail.completedAtLabel`)}>{formatWhen(request.completedAt, locale)}</Row>
            ) : null}
            <Row label={t(`${NS}.detail.expiresAtLabel`)}>{formatWhen(request.expiresAt, locale)}</Row>
            <Row label={t(`${NS}.detail.notesLabel`)}>
              <span className="whitespace-pre-wrap break-words" data-testid="request-notes">
                {request.notes ? request.notes : t(`${NS}.detail.notesEmpty`)}
              </span>
            </Row>
          </dl>
        </div>
        <footer className="flex justify-end gap-2 border-t border-neutral-200 px-5 py-3">
          <button
            type="button"
            disabled={!pending}
            onClick={() => onRespond('reject')}
            className="rounded-md border border-red-200 px-3 py-1.5 text-sm font-medium text-red-700 hover:bg-red-50 disabled:opacity-50"
          >
            {t(`${NS}.actions.reject`)}
          </button>
          <button
            type="button"
            disabled={!pending}
            onClick={() => onRespond('accept')}
            className="rounded-md bg-brand-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-brand-700 disabled:opacity-50"
          >
            {t(`${NS}.actions.accept`)}
          </button>
          {request.status === 'accepted' ? (
            // An accepted request that never completed (a failed or interrupted restore) can
            // be restored again from here.
            <button
              type="button"
              disabled={restoring}
              onClick={onRestore}
              className="rounded-md bg-brand-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-brand-700 disabled:opacity-50"
            >
              {t(`${NS}.actions.restore`)}
            </button>
          ) : null}
        </footer>
      </aside>
    </div>
  );
}
