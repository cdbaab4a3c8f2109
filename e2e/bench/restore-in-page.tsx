/// <reference types="vite/client" />
// Runs inside the program's web view: the interface's restore runner through the host's
// side-car runner, with every progress event applied to the interface's banner and rendered
// at once (an upper bound: the page itself lets React batch renders), or with the runner alone.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { CATALOGUES, I18nContext } from '../../apps/desktop/src/i18n';
import { restoreSnapshot } from '../../apps/desktop/src/lib/kopiaRestore';
import { applyProgress, type RestoreFlowState } from '../../apps/desktop/src/lib/restoreFlow';
import { RestoreFlowBanner } from '../../apps/desktop/src/pages/restore-requests/RestoreFlowBanner';
import { eventTiming } from './timed-shell';

export interface RestoreRunInput {
  configFile: string;
  password: string;
  snapshotId: string;
  targetDir: string;
  /** Apply and render every progress event in the banner, as the page does. */
  renderBanner: boolean;
}

export interface RestoreRunResult {
  wallMs: number;
  childEvents: number;
  progressEvents: number;
  renders: number;
  /** Page time in the child's events: runner, banner state and rendering. */
  eventMs: number;
  maxEventMs: number;
}

export async function runRestore(input: RestoreRunInput): Promise<RestoreRunResult> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  let state: RestoreFlowState = { kind: 'running', percent: null };
  let renders = 0;
  let progressEvents = 0;
  const render = () =>
    flushSync(() =>
      root.render(
        <I18nContext.Provider value={{ locale: 'tr', messages: CATALOGUES.tr }}>
          <RestoreFlowBanner state={state} onClose={() => {}} />
        </I18nContext.Provider>,
      ),
    );
  render();
  Object.assign(eventTiming, { events: 0, totalMs: 0, maxMs: 0 });
  const started = performance.now();
  try {
    await restoreSnapshot(
      { accountId: 'bench', snapshotId: input.snapshotId, targetDir: input.targetDir, configFile: input.configFile, repoPassword: input.password },
      (event) => {
        progressEvents += 1;
        if (!input.renderBanner) return;
        const next = applyProgress(state, event);
        if (next !== state) {
          state = next;
          renders += 1;
          render();
        }
      },
    );
  } finally {
    root.unmount();
    host.remove();
  }
  return {
    wallMs: performance.now() - started,
    childEvents: eventTiming.events,
    progressEvents,
    renders,
    eventMs: eventTiming.totalMs,
    maxEventMs: eventTiming.maxMs,
  };
}
