import { Badge } from '@velmora/ui';
import { useT } from '../../i18n';

/** The count as the navigation shows it: capped at "99+". */
export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

export function RestoreRequestsBadge({ count }: { count: number }) {
  const t = useT();
  if (!(count > 0)) return null;
  const text = badgeText(count);
  const label = t('desktop.restoreRequests.nav.badgeAriaLabel').replace('{count}', text);
  return (
    <Badge variant="warning" liveStatus ariaLabel={label} className="ml-1.5">
      {text}
    </Badge>
  );
}
