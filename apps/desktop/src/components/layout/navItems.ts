import type { Route } from '../../store/nav';

export type NavId = Extract<
  Route,
  'dashboard' | 'jobs' | 'backup-new' | 'snapshots' | 'restore' | 'restore-requests' | 'settings'
>;

export interface NavItem {
  id: NavId;
  labelKey: string;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'dashboard', labelKey: 'desktop.nav.dashboard' },
  { id: 'jobs', labelKey: 'desktop.jobs.title' },
  { id: 'backup-new', labelKey: 'desktop.nav.backupNew' },
  { id: 'snapshots', labelKey: 'desktop.nav.snapshots' },
  { id: 'restore', labelKey: 'desktop.nav.restore' },
  { id: 'restore-requests', labelKey: 'desktop.nav.restoreRequests' },
  { id: 'settings', labelKey: 'desktop.nav.settings' },
];
