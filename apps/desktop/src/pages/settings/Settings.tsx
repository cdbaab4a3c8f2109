import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function Settings() {
  return <PlaceholderPage titleKey="desktop.settings.title" />;
}
