import { Suspense, useState, type ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { AuthBootstrap } from './components/unlock/AuthBootstrap';
import { preloadChrome } from './components/layout/chromeParts';
import { I18nProvider } from './i18n';
import { deferred } from './lib/deferred';
import { SetupWizard } from './pages/setup/SetupWizard';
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

// Only sign-in and unlock are part of the entry script. The chrome and every page are chunks of
// their own, loaded on first use or, normally earlier, by preloadScreens.
const Layout = deferred(() => import('./components/layout/Layout').then((m) => m.Layout));
const screens = {
  dashboard: deferred(() => import('./pages/dashboard/Dashboard').then((m) => m.Dashboard)),
  jobs: deferred(() => import('./pages/jobs/Jobs').then((m) => m.Jobs)),
  'job-detail': deferred(() => import('./pages/job-detail/JobDetail').then((m) => m.JobDetail)),
  'jobs-new': deferred(() => import('./pages/jobs-new/JobsNew').then((m) => m.JobsNew)),
  'backup-new': deferred(() => import('./pages/backup-new/BackupNew').then((m) => m.BackupNew)),
  snapshots: deferred(() => import('./pages/snapshots/SnapshotList').then((m) => m.SnapshotList)),
  restore: deferred(() => import('./pages/restore/Restore').then((m) => m.Restore)),
  'restore-requests': deferred(() => import('./pages/restore-requests/RestoreRequests').then((m) => m.RestoreRequests)),
  settings: deferred(() => import('./pages/settings/Settings').then((m) => m.Settings)),
} satisfies Partial<Record<Route, unknown>>;

/**
 * Loads the chrome, every page and what the chrome opens later (help, tour), so that moving
 * between screens never waits for a chunk. Called once the first frame is on the screen.
 */
export function preloadScreens(): Promise<unknown> {
  return Promise.all([Layout, ...Object.values(screens)].map((d) => d.preload()).concat(preloadChrome()));
}

function screenFor(route: Route): ReactNode {
  // "dashboard" and any route without a screen of its own show the dashboard.
  const Screen = (Object.hasOwn(screens, route) ? screens[route as keyof typeof screens] : screens.dashboard).Component;
  return <Screen />;
}

/** The gate: set-up, unlock, or the chrome with the current page. */
export function App() {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const hasMasterKey = useRepoStore((s) => s.masterKey !== null);
  const route = useNavStore((s) => s.route);
  const navigate = useNavStore((s) => s.navigate);

  if (!isAuthenticated || route === 'setup') return <SetupWizard />;
  if (!hasMasterKey) return <AuthBootstrap onUnlocked={() => navigate('dashboard')} />;
  // The chrome stays while a page that is not loaded yet comes in.
  return (
    <Suspense fallback={null}>
      <Layout.Component>
        <Suspense fallback={null}>{screenFor(route)}</Suspense>
      </Layout.Component>
    </Suspense>
  );
}
