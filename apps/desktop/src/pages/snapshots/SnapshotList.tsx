import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function SnapshotList() {
  return <PlaceholderPage titleKey="desktop.snapshots.title" />;
}
