import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function RestoreRequests() {
  return <PlaceholderPage titleKey="desktop.restoreRequests.title" />;
}
