import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function Dashboard() {
  return <PlaceholderPage titleKey="desktop.nav.dashboard" />;
}
