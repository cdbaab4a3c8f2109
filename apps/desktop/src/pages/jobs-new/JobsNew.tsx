import { PlaceholderPage } from '../../components/layout/PlaceholderPage';

export function JobsNew() {
  return <PlaceholderPage titleKey="desktop.jobs.wizard.save" />;
}
