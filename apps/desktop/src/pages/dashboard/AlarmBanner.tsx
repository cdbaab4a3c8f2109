import { Fragment } from 'react';
import type { BackupJobRunSerialized } from '@velmora/shared';
import { alarmEntry } from './figures';

interface AlarmBannerProps {
  alarms: readonly BackupJobRunSerialized[];
  jobNames: ReadonlyMap<string, string>;
  onDetails: () => void;
}

/** Warned and failed runs of the last 24 hours: how many, and the first three with their reason. */
export function AlarmBanner({ alarms, jobNames, onDetails }: AlarmBannerProps) {
  if (alarms.length === 0) return null;
  return (
    <div
      role="status"
      data-testid="dashboard-alarms"
      className="flex items-start gap-3 rounded-lg border border-amber-300 bg-amber-50 p-4 text-sm text-amber-900"
    >
      <span aria-hidden="true" className="text-lg leading-none">
        ⚠
      </span>
      <div className="min-w-0 flex-1">
        <p className="font-bold">{alarms.length} görev dikkat istiyor</p>
        {/* Each entry is its own element, so a reason that holds the separator itself still
            reads as one entry; the reason is set apart from the job and outcome. The separator
            is amber 700, which reads at 4.5 : 1 or more on the banner's amber 50. */}
        <p className="mt-1 break-words" data-testid="dashboard-alarm-entries">
          {alarms.slice(0, 3).map((run, i) => {
            const { outcome, reason } = alarmEntry(run, jobNames);
            return (
              <Fragment key={run.id}>
                {i > 0 ? (
                  <span className="font-bold text-amber-700">
                    {' · '}
                  </span>
                ) : null}
                <span data-testid="dashboard-alarm-entry">
                  <span className="font-medium">{outcome}</span>
                  {reason === null ? null : <span className="text-amber-800">{`: ${reason}`}</span>}
                </span>
              </Fragment>
            );
          })}
        </p>
      </div>
      <button
        type="button"
        onClick={onDetails}
        className="shrink-0 rounded-md border border-amber-400 bg-white px-3 py-1.5 text-sm font-medium text-amber-900 hover:bg-amber-100"
      >
        Detayları Gör
      </button>
    </div>
  );
}
