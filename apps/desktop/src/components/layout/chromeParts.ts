import { deferred } from '../../lib/deferred';

// What the chrome shows only on demand: the help drawer (with its article catalogue) and the
// onboarding tour, each a chunk of its own.
export const HelpDrawer = deferred(() => import('../help/HelpDrawer').then((m) => m.HelpDrawer));
export const OnboardingTour = deferred(() => import('../tour/OnboardingTour').then((m) => m.OnboardingTour));

export function preloadChrome(): Promise<unknown> {
  return Promise.all([HelpDrawer.preload(), OnboardingTour.preload()]);
}
