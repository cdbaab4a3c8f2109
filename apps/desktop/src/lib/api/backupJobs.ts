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
import { z } from '@velmora/shared/zod';
import { useAuthStore } from '../../store/auth';
import { apiFetch, DesktopApiError } from './client';
import { buildJobQuery, segment } from './query';

export async function listBackupJobs(accessToken: string, query: ListBackupJobsQuery = {}): Promise<ListBackupJobsResponse> {
  return apiFetch(`/backup-jobs${buildJobQuery(query)}`, { accessToken }, listBackupJobsResponseSchema);
}

/**
 * A row of the jobs page. Where the table has a way to show an odd value (a status or type it
 * does not know, sources that are not a list, a size that is not a whole number), the value is
 * taken as it came; everything else must be as the stored record says.
 */
export const jobListRowSchema = backupJobSerializedSchema.extend({
  type: z.string(),
  status: z.string(),
  sources: z.unknown().optional(),
  last_run_size_bytes: z.string().nullable(),
});
export type JobListRow = z.infer<typeof jobListRowSchema>;

export const jobListResponseSchema = listBackupJobsResponseSchema.extend({ data: z.array(jobListRowSchema) });
export type JobListResponse = z.infer<typeof jobListResponseSchema>;

/** The same request as listBackupJobs, read with the jobs page's own rules for odd rows. */
export async function listJobRows(accessToken: string, query: ListBackupJobsQuery = {}): Promise<JobListResponse> {
  return apiFetch(`/backup-jobs${buildJobQuery(query)}`, { accessToken }, jobListResponseSchema);
}

export async function getBackupJob(accessToken: string, jobId: string): Promise<BackupJobSerialized> {
  return apiFetch(`/backup-jobs/${segment(jobId)}`, { accessToken }, backupJobSerializedSchema);
}

/**
 * Validates the body first: defaults filled in and unknown keys dropped are what is sent.
 * Any success answer means the job exists, so a record that fails its check does not fail
 * the call: it is reported on the console by its key paths and null comes back.
 */
export async function createBackupJob(accessToken: string, body: CreateBackupJobBodyInput): Promise<BackupJobSerialized | null> {
  const validated = validateRecord(createBackupJobBodySchema, body);
  try {
    return await apiFetch('/backup-jobs', { method: 'POST', body: validated, accessToken }, backupJobSerializedSchema);
  } catch (error) {
    if (!(error instanceof DesktopApiError) || error.code !== 'API_RESPONSE_INVALID') throw error;
    console.warn('created backup job: the answer failed its check in', error.details?.fields ?? []);
    return null;
  }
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
    queryFn: () => listJobRows(accessToken ?? '', jobListQuery({ search, type, status, tag })),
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
