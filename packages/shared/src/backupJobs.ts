import { z } from './zod';
import { utf16Text } from './text';
import { bigintStringSchema, emailAddressSchema, idStringSchema, metadataSchema, ulidIdSchema } from './common';
import { fromQueryBoolean, fromQueryNumber } from './queryValues';

export const backupJobTypeSchema = z.enum([
  'folder',
  'database',
  'logo',
  'mikro',
  'eta',
  'netsis',
  'imap',
  'pst',
  'system',
  'vm',
  'disk_image',
]);
export type BackupJobType = z.infer<typeof backupJobTypeSchema>;

export const backupJobStatusSchema = z.enum(['active', 'paused', 'error', 'draft']);
export type BackupJobStatus = z.infer<typeof backupJobStatusSchema>;

// ---- Source entries. None carries a password; passwordRef only names one kept elsewhere. ----

export const folderSourceSchema = z.object({
  kind: z.literal('folder'),
  path: utf16Text({ min: 1, max: 4096 }),
});
export type FolderSource = z.infer<typeof folderSourceSchema>;

export const databaseEngineSchema = z.enum(['postgres', 'mysql', 'mariadb', 'mssql', 'sqlite']);
export type DatabaseEngine = z.infer<typeof databaseEngineSchema>;

export const databaseSourceSchema = z.object({
  kind: databaseEngineSchema,
  host: utf16Text({ max: 200 }).optional(),
  port: z.int().min(1).max(65535).optional(),
  database: utf16Text({ min: 1, max: 200 }),
  username: utf16Text({ max: 100 }).optional(),
  passwordRef: utf16Text({ max: 200 }).optional(),
});
export type DatabaseSource = z.infer<typeof databaseSourceSchema>;

export const imapSourceSchema = z.object({
  kind: z.literal('imap'),
  host: utf16Text({ min: 1, max: 200 }),
  port: z.int().min(1).max(65535).default(993),
  username: emailAddressSchema,
  ssl: z.boolean().default(true),
  passwordRef: utf16Text({ max: 200 }).optional(),
});
export type ImapSource = z.infer<typeof imapSourceSchema>;

export const pstSourceSchema = z.object({
  kind: z.literal('pst'),
  path: utf16Text({ min: 1, max: 4096 }),
});
export type PstSource = z.infer<typeof pstSourceSchema>;

export const erpPresetIdSchema = z.enum(['logo_tiger', 'logo_go', 'mikro_run', 'mikro_fly', 'eta_v8', 'netsis_3']);
export type ErpPresetId = z.infer<typeof erpPresetIdSchema>;

export const erpPresetSourceSchema = z.object({
  kind: erpPresetIdSchema,
  installPath: utf16Text({ min: 1, max: 4096 }),
  database: utf16Text({ min: 1, max: 200 }),
});
export type ErpPresetSource = z.infer<typeof erpPresetSourceSchema>;

// Tried in this order; the first alternative that validates supplies the value.
export const sourceSchema = z.union([
  folderSourceSchema,
  databaseSourceSchema,
  imapSourceSchema,
  pstSourceSchema,
  erpPresetSourceSchema,
]);
export type Source = z.infer<typeof sourceSchema>;
export type SourceInput = z.input<typeof sourceSchema>;

// ---- Schedule, retention, bandwidth, hooks ----

export const missedPolicySchema = z.enum(['run_on_startup', 'wait_next', 'notify']);
export type MissedPolicy = z.infer<typeof missedPolicySchema>;

const windowTime = z.string().regex(/^\d{2}:\d{2}$/);

export const scheduleWindowSchema = z.object({ from: windowTime, to: windowTime });
export type ScheduleWindow = z.infer<typeof scheduleWindowSchema>;

export const scheduleSchema = z.object({
  cron: utf16Text({ min: 1, max: 100 }),
  timezone: utf16Text({ min: 1, max: 60 }).default('Europe/Istanbul'),
  window: scheduleWindowSchema.nullable().optional(),
  missedPolicy: missedPolicySchema.default('run_on_startup'),
});
export type Schedule = z.infer<typeof scheduleSchema>;
export type ScheduleInput = z.input<typeof scheduleSchema>;

export const retentionSchema = z.object({
  keepLatest: z.int().min(1).max(1000).optional(),
  keepHourly: z.int().min(0).max(168).optional(),
  keepDaily: z.int().min(0).max(3650).optional(),
  keepWeekly: z.int().min(0).max(520).optional(),
  keepMonthly: z.int().min(0).max(120).optional(),
  keepAnnual: z.int().min(0).max(50).optional(),
});
export type Retention = z.infer<typeof retentionSchema>;

/** Megabits per second during and after office hours; 0 means no limit. */
export const bandwidthSchema = z.object({
  officeMbps: z.number().min(0).max(10000).default(0),
  afterHoursMbps: z.number().min(0).max(10000).default(0),
});
export type Bandwidth = z.infer<typeof bandwidthSchema>;
export type BandwidthInput = z.input<typeof bandwidthSchema>;

export const hooksSchema = z.object({
  pre: utf16Text({ max: 4096 }).nullable().optional(),
  post: utf16Text({ max: 4096 }).nullable().optional(),
});
export type Hooks = z.infer<typeof hooksSchema>;

// ---- Job creation ----

export const createBackupJobBodySchema = z.object({
  name: utf16Text({ min: 1, max: 200 }),
  type: backupJobTypeSchema,
  description: utf16Text({ max: 2000 }).optional(),
  sources: z.array(sourceSchema).min(1).max(50),
  schedule: scheduleSchema,
  retention: retentionSchema.optional(),
  bandwidth: bandwidthSchema.optional(),
  excludePatterns: z.array(utf16Text({ max: 500 })).max(200).optional(),
  hooks: hooksSchema.optional(),
  tags: z.array(utf16Text({ max: 40 })).max(20).optional(),
  enabled: z.boolean().default(true),
  status: backupJobStatusSchema.default('active'),
  metadata: metadataSchema.optional(),
});
/** The body as validated and sent: defaults filled in, unknown keys dropped. */
export type CreateBackupJobBody = z.infer<typeof createBackupJobBodySchema>;
/** What a caller may hand in: keys with defaults may be left out. */
export type CreateBackupJobBodyInput = z.input<typeof createBackupJobBodySchema>;

// ---- Job list query (service side; query text converted before the tests) ----

export const listBackupJobsQuerySchema = z.object({
  type: backupJobTypeSchema.optional(),
  status: backupJobStatusSchema.optional(),
  enabled: fromQueryBoolean(z.boolean()).optional(),
  tag: utf16Text({ max: 40 }).optional(),
  search: utf16Text({ max: 200 }).optional(),
  limit: fromQueryNumber(z.int().min(1).max(200)).optional(),
  offset: fromQueryNumber(z.int().min(0)).optional(),
});
export type ListBackupJobsQuery = z.infer<typeof listBackupJobsQuerySchema>;

// ---- Stored job ----

export const backupJobSerializedSchema = z.object({
  id: idStringSchema,
  account_id: ulidIdSchema,
  user_id: ulidIdSchema,
  name: z.string(),
  type: backupJobTypeSchema,
  description: z.string().nullable(),
  sources: z.array(z.unknown()),
  // Stored as written; passed on without validation and may be missing.
  schedule: z.unknown().optional(),
  retention: z.unknown().optional(),
  bandwidth: z.unknown().optional(),
  encryption: z.unknown().optional(),
  exclude_patterns: z.array(z.string()),
  hooks: z.unknown().optional(),
  tags: z.array(z.string()),
  enabled: z.boolean(),
  status: backupJobStatusSchema,
  last_run_at: z.string().nullable(),
  last_run_status: z.string().nullable(),
  last_run_duration_sec: z.number().nullable(),
  last_run_size_bytes: bigintStringSchema.nullable(),
  next_run_at: z.string().nullable(),
  run_count_total: z.int().min(0),
  run_count_success: z.int().min(0),
  metadata: metadataSchema,
  created_at: z.string(),
  updated_at: z.string(),
});
export type BackupJobSerialized = z.infer<typeof backupJobSerializedSchema>;

export const listBackupJobsResponseSchema = z.object({
  data: z.array(backupJobSerializedSchema),
  total: z.int().min(0),
});
export type ListBackupJobsResponse = z.infer<typeof listBackupJobsResponseSchema>;

export const backupJobParamsSchema = z.object({ id: idStringSchema });
export type BackupJobParams = z.infer<typeof backupJobParamsSchema>;
