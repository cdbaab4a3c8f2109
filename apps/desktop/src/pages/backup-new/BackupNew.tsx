import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function BackupNew() {
  return <PlaceholderPage titleKey="desktop.backup.title" />;
}
