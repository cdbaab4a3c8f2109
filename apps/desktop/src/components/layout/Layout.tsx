import { Suspense, useCallback, useEffect, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { cn, Wordmark } from '@velmora/ui';
import { useT } from '../../i18n';
import { LocaleSwitcher } from '../../i18n/LocaleSwitcher';
import { useRestoreRequestsPendingCount } from '../../lib/api/restoreRequests';
import { useAuthStore } from '../../store/auth';
import { useNavigation } from '../../store/nav';
import { useRepoStore } from '../../store/repo';
import { DesktopNotificationsPoller } from '../notifications/DesktopNotificationsPoller';
import { readCompleted } from '../tour/tourStorage';
import { UpdateBanner } from '../updater/UpdateBanner';
import { HelpDrawer, OnboardingTour } from './chromeParts';
import { isHelpShortcut } from './helpShortcut';
import { NAV_ITEMS } from './navItems';
import { RestoreRequestsBadge } from './RestoreRequestsBadge';

const TOUR_DELAY_MS = 250;

export function Layout({ children }: { children?: ReactNode }) {
  const t = useT();
  const { route, navigate } = useNavigation();
  const user = useAuthStore((s) => s.user);
  const account = useAuthStore((s) => s.account);
  const { count: pendingCount } = useRestoreRequestsPendingCount();
  const queryClient = useQueryClient();
  const [helpOpen, setHelpOpen] = useState(false);
  const [tourOpen, setTourOpen] = useState(false);
  // Help and tour load when first opened; once there, they stay mounted and keep their state.
  const [helpUsed, setHelpUsed] = useState(false);
  const [tourUsed, setTourUsed] = useState(false);
  if (helpOpen && !helpUsed) setHelpUsed(true);
  if (tourOpen && !tourUsed) setTourUsed(true);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isHelpShortcut(event)) return;
      event.preventDefault();
      setHelpOpen((open) => !open);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  const userId = user?.id;
  useEffect(() => {
    if (!userId || readCompleted()) return;
    const timer = window.setTimeout(() => setTourOpen(true), TOUR_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [userId]);

  const handleLogout = useCallback(() => {
    useRepoStore.getState().lock();
    useAuthStore.getState().clear();
    // Cached answers are not keyed by account: the next sign-in must not see this one's data.
    queryClient.clear();
    navigate('setup');
  }, [queryClient, navigate]);

  const helpLabel = t('desktop.nav.help');

  return (
    <div className="flex h-full flex-col bg-white">
      <UpdateBanner />
      <DesktopNotificationsPoller />
      {/* On narrow windows the navigation drops to its own row below the wordmark. */}
      <header className="flex flex-wrap items-center gap-x-4 gap-y-2 border-b border-neutral-200 px-4 py-2">
        <div data-tour="wordmark" className="shrink-0">
          <Wordmark />
        </div>
        <nav className="order-last flex w-full flex-wrap items-center gap-1 2xl:order-none 2xl:w-auto 2xl:flex-1">
          {NAV_ITEMS.map((item) => {
            const active = item.id === route;
            return (
              <button
                key={item.id}
                type="button"
                data-tour={`nav-${item.id}`}
                data-testid={`nav-${item.id}`}
                aria-current={active ? 'page' : undefined}
                onClick={() => navigate(item.id)}
                className={cn(
                  'inline-flex items-center whitespace-nowrap rounded-md px-3 py-1.5 text-sm font-medium text-neutral-700 transition-colors hover:bg-neutral-100',
                  active && 'bg-brand-600 text-white hover:bg-brand-700',
                )}
              >
                {t(item.labelKey)}
                {item.id === 'restore-requests' && <RestoreRequestsBadge count={pendingCount} />}
              </button>
            );
          })}
        </nav>
        <div className="ml-auto flex shrink-0 items-center gap-3 text-sm">
          <LocaleSwitcher />
          <button
            type="button"
            aria-label={helpLabel}
            title={`${helpLabel} (F1)`}
            data-testid="help-toggle"
            data-tour="help-toggle"
            onClick={() => setHelpOpen((open) => !open)}
            className="h-8 w-8 rounded-full border border-neutral-200 font-semibold text-neutral-700 hover:bg-neutral-100"
          >
            ?
          </button>
          {user?.email ? (
            <span className="text-neutral-600" data-testid="user-line">
              {user.email} · {account?.account_type ?? '—'}
            </span>
          ) : null}
          <button
            type="button"
            data-testid="logout"
            onClick={handleLogout}
            className="rounded-md border border-neutral-200 px-3 py-1.5 font-medium text-neutral-700 hover:bg-neutral-100"
          >
            {t('desktop.nav.logout')}
          </button>
        </div>
      </header>
      <main className="min-h-0 flex-1 overflow-auto">{children}</main>
      <Suspense fallback={null}>
        {helpUsed && <HelpDrawer.Component open={helpOpen} onClose={() => setHelpOpen(false)} />}
      </Suspense>
      <Suspense fallback={null}>
        {tourUsed && <OnboardingTour.Component open={tourOpen} onClose={() => setTourOpen(false)} />}
      </Suspense>
    </div>
  );
}
