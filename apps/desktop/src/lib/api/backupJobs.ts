import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  backupJobSerializedSchema,
  createBackupJobBodySchema,
  listBackupJobRunsResponseSchema,
  listBackupJobsResponseSchema,
  validateRecord,
  type BackupJobSerialized,
  type CreateBackupJobBodyInput,
  type ListBackupJobRunsQuery,
  type ListBackupJobRunsResponse,
  type ListBackupJobsQuery,
  type ListBackupJobsResponse,
} from '@velmora/shared';
import { useAuthStore } from '../../store/auth';
import { apiFetch } from './client';
import { buildJobQuery, segment } from './query';

export async function listBackupJobs(accessToken: string, query: ListBackupJobsQuery = {}): Promise<ListBackupJobsResponse> {
  return apiFetch(`/backup-jobs${buildJobQuery(query)}`, { accessToken }, listBackupJobsResponseSchema);
}

export async function getBackupJob(accessToken: string, jobId: string): Promise<BackupJobSerialized> {
  return apiFetch(`/backup-jobs/${segment(jobId)}`, { accessToken }, backupJobSerializedSchema);
}

/** Validates the body first: defaults filled in and unknown keys dropped are what is sent. */
export async function createBackupJob(accessToken: string, body: CreateBackupJobBodyInput): Promise<BackupJobSerialized> {
  const validated = validateRecord(createBackupJobBodySchema, body);
  return apiFetch('/backup-jobs', { method: 'POST', body: validated, accessToken }, backupJobSerializedSchema);
}

export async function listBackupJobRuns(
  accessToken: string,
  jobId: string,
  query: ListBackupJobRunsQuery = {},
): Promise<ListBackupJobRunsResponse> {
  return apiFetch(
    `/backup-jobs/${segment(jobId)}/runs${buildJobQuery(query)}`,
    { accessToken },
    listBackupJobRunsResponseSchema,
  );
}

/** Runs of every job of the account. */
export async function listAccountBackupJobRuns(
  accessToken: string,
  query: ListBackupJobRunsQuery = {},
): Promise<ListBackupJobRunsResponse> {
  return apiFetch(`/backup-jobs/account/runs${buildJobQuery(query)}`, { accessToken }, listBackupJobRunsResponseSchema);
}

// ---- Queries of the jobs pages ----

/** First element of every cached job-list key: creating a job marks them all stale. */
export const BACKUP_JOBS_KEY = 'backup-jobs';
export const JOB_LIST_LIMIT = 50;

/** The jobs list's four filters; the empty text means "any". */
export type JobListFilters = {
  search: string;
  type: string;
  status: string;
  tag: string;
};

/** The list request of the filters: empty ones left out, in the order search, type, status, tag, limit. */
export function jobListQuery(filters: JobListFilters): ListBackupJobsQuery {
  const query: Record<string, string | number> = {};
  for (const key of ['search', 'type', 'status', 'tag'] as const) if (filters[key] !== '') query[key] = filters[key];
  query.limit = JOB_LIST_LIMIT;
  return query as ListBackupJobsQuery;
}

/** The first 50 jobs matching the filters; runs only while signed in. */
export function useBackupJobsList(filters: JobListFilters) {
  const accessToken = useAuthStore((s) => s.accessToken);
  const { search, type, status, tag } = filters;
  return useQuery({
    queryKey: [BACKUP_JOBS_KEY, { search, type, status, tag }],
    queryFn: () => listBackupJobs(accessToken ?? '', jobListQuery({ search, type, status, tag })),
    enabled: Boolean(accessToken),
  });
}

/** Creates a job; on success every cached job list fetches again when shown. */
export function useCreateBackupJob() {
  const accessToken = useAuthStore((s) => s.accessToken);
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (body: CreateBackupJobBodyInput) => createBackupJob(accessToken ?? '', body),
    // Not awaited: a slow refetch of a list on screen must not hold the wizard's button.
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: [BACKUP_JOBS_KEY] });
    },
  });
}
