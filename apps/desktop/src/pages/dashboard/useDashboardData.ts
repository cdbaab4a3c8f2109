import { useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';
import { listAccountBackupJobRuns, listBackupJobs } from '../../lib/api/backupJobs';
import { useLocalToday } from '../../lib/calendarDays';
import { useAuthStore } from '../../store/auth';
import { dashboardFigures } from './figures';

// The jobs key begins with "backup-jobs", so a job created anywhere refreshes this list too.
export const DASHBOARD_JOBS_KEY = ['backup-jobs', 'dashboard'] as const;
export const DASHBOARD_RUNS_KEY = ['backup-job-runs', 'account', 'dashboard'] as const;
export const JOBS_LIMIT = 100;
export const RUNS_LIMIT = 200;

const NO_JOBS: readonly BackupJobSerialized[] = [];
const NO_RUNS: readonly BackupJobRunSerialized[] = [];

/** The two lists, what follows from them, and which of them could not be loaded. */
export function useDashboardData() {
  const accessToken = useAuthStore((s) => s.accessToken);
  const enabled = Boolean(accessToken);
  const jobsQuery = useQuery({
    queryKey: DASHBOARD_JOBS_KEY,
    queryFn: () => listBackupJobs(accessToken ?? '', { limit: JOBS_LIMIT }),
    enabled,
  });
  const runsQuery = useQuery({
    queryKey: DASHBOARD_RUNS_KEY,
    queryFn: () => listAccountBackupJobRuns(accessToken ?? '', { limit: RUNS_LIMIT }),
    enabled,
  });
  // The cache hands back the same arrays while its answers are unchanged, so the figures are
  // computed again only when a list really changes or the local date moves on (a page left
  // open past midnight shows the new day), and read the clock at that moment.
  const jobs = jobsQuery.data?.data ?? NO_JOBS;
  const runs = runsQuery.data?.data ?? NO_RUNS;
  const today = useLocalToday();
  const figures = useMemo(() => dashboardFigures(jobs, runs, Date.now()), [jobs, runs, today]);
  return { jobs, runs, figures, jobsFailed: jobsQuery.isError, runsFailed: runsQuery.isError };
}
