import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function JobDetail() {
  return <PlaceholderPage titleKey="desktop.jobs.title" />;
}
