import { cn } from '@velmora/ui';
import { useT, type TranslateFn } from '../../i18n';
import type { RestoreFailure, RestoreFlowState } from '../../lib/restoreFlow';

const FLOW = 'desktop.restoreRequests.restoreFlow';

type Tone = 'progress' | 'success' | 'neutral' | 'error';

const TONE_CLS: Record<Tone, string> = {
  progress: 'border-blue-200 bg-blue-50 text-blue-900',
  success: 'border-emerald-200 bg-emerald-50 text-emerald-900',
  neutral: 'border-neutral-200 bg-neutral-50 text-neutral-800',
  error: 'border-red-200 bg-red-50 text-red-900',
};

function toneOf(state: RestoreFlowState): Tone {
  switch (state.kind) {
    case 'completed':
      return 'success';
    case 'failed':
      return 'error';
    case 'cancelled':
    case 'idle':
      return 'neutral';
    default:
      return 'progress';
  }
}

function failureText(failure: RestoreFailure, t: TranslateFn): string {
  switch (failure.reason) {
    case 'notDesktop':
      return t(`${FLOW}.notDesktop`);
    case 'repoLocked':
      return t(`${FLOW}.repoLocked`);
    case 'noOverwrite':
      return t(`${FLOW}.noOverwrite`);
    case 'notInRepository':
      return t(`${FLOW}.notInRepository`);
    case 'error':
      return failure.message;
  }
}

/** The banner's line for a state, in the current language. */
export function bannerText(state: RestoreFlowState, t: TranslateFn): string {
  switch (state.kind) {
    case 'idle':
      return '';
    case 'starting':
      return t(`${FLOW}.starting`);
    case 'running':
      if (state.percent === null) return t(`${FLOW}.runningNoPercent`);
      // "%{percent}" is this text's own placeholder form, filled once with one decimal.
      return t(`${FLOW}.running`).replace('%{percent}', () => state.percent!.toFixed(1));
    case 'completed':
      return t(`${FLOW}.completed`, { snapshot: state.snapshotId, target: state.targetDir });
    case 'cancelled':
      return t(state.requestAccepted ? `${FLOW}.cancelled` : `${FLOW}.cancelledNotSent`);
    case 'failed':
      // A backup this computer does not hold is no fault to report, just a plain sentence.
      if (state.failure.reason === 'notInRepository') return failureText(state.failure, t);
      return t(`${FLOW}.failed`, { message: failureText(state.failure, t) });
  }
}

export function RestoreFlowBanner({ state, onClose }: { state: RestoreFlowState; onClose: () => void }) {
  const t = useT();
  if (state.kind === 'idle') return null;
  const inProgress = state.kind === 'starting' || state.kind === 'running';
  const percent = state.kind === 'running' && state.percent !== null ? state.percent : 5;
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="restore-flow-banner"
      data-state={state.kind}
      className={cn('rounded-md border px-4 py-3 text-sm', TONE_CLS[toneOf(state)])}
    >
      <div className="flex items-start gap-3">
        <p className="min-w-0 flex-1 break-words" data-testid="restore-flow-text">
          {bannerText(state, t)}
        </p>
        <button
          type="button"
          aria-label={t('desktop.restoreRequests.actions.close')}
          title={t('desktop.restoreRequests.actions.close')}
          onClick={onClose}
          className="shrink-0 rounded px-1 leading-none opacity-70 hover:opacity-100"
        >
          ✕
        </button>
      </div>
      {inProgress ? (
        <div className="mt-2 h-1 overflow-hidden rounded bg-blue-100">
          {/* Grown by scaling rather than by width: the 300 ms easing then needs no layout or
              repaint per frame, which on software rendering took CPU from Kopia itself. */}
          <div
            data-testid="restore-flow-bar"
            className="h-full w-full origin-left bg-blue-500 transition-transform duration-300 will-change-transform"
            style={{ transform: `scaleX(${percent / 100})` }}
          />
        </div>
      ) : null}
    </div>
  );
}
