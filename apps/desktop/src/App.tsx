import { useState, type ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { Layout } from './components/layout/Layout';
import { AuthBootstrap } from './components/unlock/AuthBootstrap';
import { I18nProvider } from './i18n';
import { BackupNew } from './pages/backup-new/BackupNew';
import { Dashboard } from './pages/dashboard/Dashboard';
import { JobDetail } from './pages/job-detail/JobDetail';
import { Jobs } from './pages/jobs/Jobs';
import { JobsNew } from './pages/jobs-new/JobsNew';
import { Restore } from './pages/restore/Restore';
import { RestoreRequests } from './pages/restore-requests/RestoreRequests';
import { SetupWizard } from './pages/setup/SetupWizard';
import { Settings } from './pages/settings/Settings';
import { SnapshotList } from './pages/snapshots/SnapshotList';
import { useAuthStore } from './store/auth';
import { useNavStore, type Route } from './store/nav';
import { useRepoStore } from './store/repo';

/** One cache per interface start. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        retry: 1,
        retryDelay: 1_000,
        refetchOnWindowFocus: false,
        gcTime: 5 * 60_000,
      },
      mutations: { retry: false },
    },
  });
}

export function Providers({ children }: { children?: ReactNode }) {
  // Created once; re-renders and language changes keep the same cache.
  const [queryClient] = useState(createQueryClient);
  return (
    <QueryClientProvider client={queryClient}>
      <I18nProvider>{children}</I18nProvider>
    </QueryClientProvider>
  );
}

function screenFor(route: Route): ReactNode {
  switch (route) {
    case 'jobs':
      return <Jobs />;
    case 'job-detail':
      return <JobDetail />;
    case 'jobs-new':
      return <JobsNew />;
    case 'backup-new':
      return <BackupNew />;
    case 'snapshots':
      return <SnapshotList />;
    case 'restore':
      return <Restore />;
    case 'restore-requests':
      return <RestoreRequests />;
    case 'settings':
      return <Settings />;
    default:
      return <Dashboard />;
  }
}

/** The gate: set-up, unlock, or the chrome with the current page. */
export function App() {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const hasMasterKey = useRepoStore((s) => s.masterKey !== null);
  const route = useNavStore((s) => s.route);
  const navigate = useNavStore((s) => s.navigate);

  if (!isAuthenticated || route === 'setup') return <SetupWizard />;
  if (!hasMasterKey) return <AuthBootstrap onUnlocked={() => navigate('dashboard')} />;
  return <Layout>{screenFor(route)}</Layout>;
}
