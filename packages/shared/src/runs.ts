import { z } from './zod';
import { utf16Text } from './text';
import { idStringSchema, metadataSchema, ulidIdSchema } from './common';
import { fromQueryDate, fromQueryNumber } from './queryValues';

export const backupJobRunStatusSchema = z.enum(['queued', 'running', 'success', 'warning', 'failed', 'cancelled']);
export type BackupJobRunStatus = z.infer<typeof backupJobRunStatusSchema>;

export const backupJobRunTriggeredBySchema = z.enum(['schedule', 'manual', 'dry_run', 'api']);
export type BackupJobRunTriggeredBy = z.infer<typeof backupJobRunTriggeredBySchema>;

export const backupJobRunSerializedSchema = z.object({
  id: idStringSchema,
  job_id: idStringSchema,
  account_id: ulidIdSchema,
  snapshot_id: idStringSchema.nullable(),
  triggered_by: backupJobRunTriggeredBySchema,
  status: backupJobRunStatusSchema,
  started_at: z.string(),
  completed_at: z.string().nullable(),
  last_heartbeat_at: z.string().nullable(),
  duration_sec: z.number().nullable(),
  // Decimal by convention; the service does not check it here.
  bytes_processed: z.string().nullable(),
  bytes_uploaded: z.string().nullable(),
  file_count: z.number().nullable(),
  error_count: z.number(),
  warning_count: z.number(),
  error_code: z.string().nullable(),
  error_message: z.string().nullable(),
  log_summary: z.string().nullable(),
  metadata: metadataSchema,
  created_at: z.string(),
});
export type BackupJobRunSerialized = z.infer<typeof backupJobRunSerializedSchema>;

export const listBackupJobRunsResponseSchema = z.object({
  data: z.array(backupJobRunSerializedSchema),
  total: z.int().min(0),
});
export type ListBackupJobRunsResponse = z.infer<typeof listBackupJobRunsResponseSchema>;

// Service side; query text converted before the tests.
export const listBackupJobRunsQuerySchema = z.object({
  status: backupJobRunStatusSchema.optional(),
  from: fromQueryDate(z.date()).optional(),
  to: fromQueryDate(z.date()).optional(),
  limit: fromQueryNumber(z.int().min(1).max(500)).optional(),
  offset: fromQueryNumber(z.int().min(0)).optional(),
});
export type ListBackupJobRunsQuery = z.infer<typeof listBackupJobRunsQuerySchema>;

export const backupJobRunParamsSchema = z.object({ id: idStringSchema, runId: idStringSchema });
export type BackupJobRunParams = z.infer<typeof backupJobRunParamsSchema>;

// ---- Run bodies, as the service validates them ----

const decimalText = z.string().regex(/^\d+$/);

// The native scheduler creates its runs with "schedule", so the service admits it beside the
// interface's own manual and dry_run triggers.
export const runBackupJobBodySchema = z.object({
  triggeredBy: z.enum(['manual', 'dry_run', 'schedule']).default('manual'),
});
export type RunBackupJobBody = z.infer<typeof runBackupJobBodySchema>;

export const heartbeatBackupJobRunBodySchema = z.object({
  bytesProcessed: decimalText.optional(),
  bytesUploaded: decimalText.optional(),
  fileCount: z.int().min(0).optional(),
});
export type HeartbeatBackupJobRunBody = z.infer<typeof heartbeatBackupJobRunBodySchema>;

export const completeBackupJobRunBodySchema = z.object({
  status: z.enum(['success', 'warning', 'failed', 'cancelled']),
  snapshotId: ulidIdSchema.optional(),
  durationSec: z.int().min(0),
  bytesProcessed: decimalText.optional(),
  bytesUploaded: decimalText.optional(),
  fileCount: z.int().min(0).optional(),
  errorCount: z.int().min(0).default(0),
  warningCount: z.int().min(0).default(0),
  errorCode: utf16Text({ max: 50 }).optional(),
  errorMessage: utf16Text({ max: 4000 }).optional(),
  logSummary: utf16Text({ max: 20000 }).optional(),
});
export type CompleteBackupJobRunBody = z.infer<typeof completeBackupJobRunBodySchema>;
export type CompleteBackupJobRunBodyInput = z.input<typeof completeBackupJobRunBodySchema>;
