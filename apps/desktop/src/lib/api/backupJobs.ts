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
