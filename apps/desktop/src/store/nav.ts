import { create } from 'zustand';

// The web view shows one fixed document, so the current screen is state, not a URL.
export const ROUTES = [
  'setup',
  'dashboard',
  'jobs',
  'job-detail',
  'jobs-new',
  'backup-new',
  'snapshots',
  'restore',
  'restore-requests',
  'settings',
] as const;

export type Route = (typeof ROUTES)[number];

export interface NavOptions {
  jobId?: string;
}

export interface NavState {
  route: Route;
  /** The job shown on "job-detail"; null everywhere else. */
  selectedJobId: string | null;
  navigate: (route: Route, options?: NavOptions) => void;
}

export const useNavStore = create<NavState>()((set) => ({
  route: 'setup',
  selectedJobId: null,
  navigate: (route, options) =>
    set({
      route,
      selectedJobId: route === 'job-detail' && options?.jobId !== undefined ? options.jobId : null,
    }),
}));

/** The whole navigation state; re-renders the caller on any change. */
export function useNavigation(): NavState {
  return useNavStore();
}
