import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function Restore() {
  return <PlaceholderPage titleKey="desktop.restore.title" />;
}
