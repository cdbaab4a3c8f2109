import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function Jobs() {
  return <PlaceholderPage titleKey="desktop.jobs.title" />;
}
