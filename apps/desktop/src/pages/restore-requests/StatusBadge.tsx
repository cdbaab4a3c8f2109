import { cn } from '@velmora/ui';
import { useT } from '../../i18n';
import type { RestoreRequestStatus } from '../../lib/api/restoreRequests';
import { STATUS_BADGE_CLS } from './requestRows';

export function StatusBadge({ status }: { status: RestoreRequestStatus }) {
  const t = useT();
  return (
    <span
      data-status={status}
      className={cn('inline-flex items-center whitespace-nowrap rounded-md border px-2 py-0.5 text-xs font-medium', STATUS_BADGE_CLS[status])}
    >
      {`● ${t(`desktop.restoreRequests.status.${status}`)}`}
    </span>
  );
}
