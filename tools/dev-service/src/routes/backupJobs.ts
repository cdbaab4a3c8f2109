import type { z } from 'zod';
import {
  backupJobParamsSchema,
  backupJobRunParamsSchema,
  completeBackupJobRunBodySchema,
  createBackupJobBodySchema,
  heartbeatBackupJobRunBodySchema,
  listBackupJobRunsQuerySchema,
  listBackupJobsQuerySchema,
  runBackupJobBodySchema,
  type BackupJobRunSerialized,
  type BackupJobSerialized,
} from '@velmora/shared';
import type { Member, ServiceState } from '../state';
import { ServiceError } from '../errors';
import { newUlid } from '../ids';
import { parseWith, requireFound, type Ctx, type Route } from '../router';
import { queryValues } from '../query';

const DEFAULT_PAGE = 50;

function jobOf(ctx: Ctx): BackupJobSerialized {
  const { id } = parseWith(backupJobParamsSchema, ctx.params, 'params');
  const job = ctx.state.jobs.get(id);
  return requireFound(
    job && job.account_id === ctx.member.account.id ? job : undefined,
    'BACKUP_JOB_NOT_FOUND',
    'Yedekleme işi',
  );
}

function runOf(ctx: Ctx): { job: BackupJobSerialized; run: BackupJobRunSerialized } {
  const job = jobOf(ctx);
  const { runId } = parseWith(backupJobRunParamsSchema, ctx.params, 'params');
  const run = ctx.state.runs.get(runId);
  return { job, run: requireFound(run && run.job_id === job.id ? run : undefined, 'BACKUP_JOB_RUN_NOT_FOUND', 'Çalıştırma') };
}

function page<T>(items: T[], offset: number | undefined, limit: number | undefined): { data: T[]; total: number } {
  const start = offset ?? 0;
  return { data: items.slice(start, start + (limit ?? DEFAULT_PAGE)), total: items.length };
}

function notRunning(): ServiceError {
  return new ServiceError(409, 'BACKUP_JOB_RUN_NOT_RUNNING', 'Çalıştırma zaten bitti', 'Run is no longer running');
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function listRuns(ctx: Ctx, jobFilter: (run: BackupJobRunSerialized) => boolean): { data: BackupJobRunSerialized[]; total: number } {
  const q = parseWith(
    listBackupJobRunsQuerySchema,
    queryValues(ctx.query, { numbers: ['limit', 'offset'], dates: ['from', 'to'] }),
    'query',
  );
  const from = q.from ? new Date(q.from).getTime() : -Infinity;
  const to = q.to ? new Date(q.to).getTime() : Infinity;
  const runs = [...ctx.state.runs.values()]
    .filter((r) => r.account_id === ctx.member.account.id && jobFilter(r))
    .filter((r) => q.status === undefined || r.status === q.status)
    .filter((r) => {
      const t = Date.parse(r.started_at);
      return t >= from && t <= to;
    })
    .sort((a, b) => b.started_at.localeCompare(a.started_at));
  return page(runs, q.offset, q.limit);
}

/** Stores a new job built from a validated creation body. */
export function createJob(state: ServiceState, member: Member, input: z.output<typeof createBackupJobBodySchema>): BackupJobSerialized {
  const now = state.nowIso();
  const job: BackupJobSerialized = {
    id: newUlid('job', state.clock()),
    account_id: member.account.id,
    user_id: member.user.id,
    name: input.name,
    type: input.type,
    description: input.description ?? null,
    sources: input.sources,
    schedule: input.schedule,
    retention: input.retention ?? null,
    bandwidth: input.bandwidth ?? null,
    encryption: { algo: 'aes256-gcm', kdf: 'argon2id-master' },
    exclude_patterns: input.excludePatterns ?? [],
    hooks: input.hooks ?? null,
    tags: input.tags ?? [],
    enabled: input.enabled,
    status: input.status,
    last_run_at: null,
    last_run_status: null,
    last_run_duration_sec: null,
    last_run_size_bytes: null,
    next_run_at: null,
    run_count_total: 0,
    run_count_success: 0,
    metadata: input.metadata ?? {},
    created_at: now,
    updated_at: now,
  };
  state.jobs.set(job.id, job);
  return job;
}

export const backupJobRoutes: Route[] = [
  {
    method: 'GET',
    pattern: '/v1/backup-jobs',
    auth: true,
    handle: (ctx) => {
      const q = parseWith(
        listBackupJobsQuerySchema,
        queryValues(ctx.query, { numbers: ['limit', 'offset'], booleans: ['enabled'] }),
        'query',
      );
      const search = q.search?.toLowerCase();
      const jobs = [...ctx.state.jobs.values()]
        .filter((j) => j.account_id === ctx.member.account.id)
        .filter((j) => q.type === undefined || j.type === q.type)
        .filter((j) => q.status === undefined || j.status === q.status)
        .filter((j) => q.enabled === undefined || j.enabled === q.enabled)
        .filter((j) => q.tag === undefined || j.tags.includes(q.tag))
        .filter(
          (j) =>
            search === undefined ||
            j.name.toLowerCase().includes(search) ||
            (j.description ?? '').toLowerCase().includes(search),
        )
        .sort((a, b) => b.created_at.localeCompare(a.created_at));
      return { status: 200, body: page(jobs, q.offset, q.limit) };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/backup-jobs',
    auth: true,
    handle: ({ body, member, state }) => {
      const input = parseWith(createBackupJobBodySchema, body, 'body');
      return { status: 201, body: createJob(state, member, input) };
    },
  },
  // Listed before /:id so that "account" is never taken for a job id.
  {
    method: 'GET',
    pattern: '/v1/backup-jobs/account/runs',
    auth: true,
    handle: (ctx) => ({ status: 200, body: listRuns(ctx, () => true) }),
  },
  {
    method: 'GET',
    pattern: '/v1/backup-jobs/:id',
    auth: true,
    handle: (ctx) => ({ status: 200, body: jobOf(ctx) }),
  },
  {
    method: 'GET',
    pattern: '/v1/backup-jobs/:id/runs',
    auth: true,
    handle: (ctx) => {
      const job = jobOf(ctx);
      return { status: 200, body: listRuns(ctx, (r) => r.job_id === job.id) };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/backup-jobs/:id/run',
    auth: true,
    handle: (ctx) => {
      const job = jobOf(ctx);
      const raw = ctx.body === undefined ? {} : ctx.body;
      // The desktop scheduler reports its own firings with the trigger "schedule", which
      // run records carry; the body record itself only names the user-started triggers.
      let triggeredBy: BackupJobRunSerialized['triggered_by'];
      if (isObject(raw) && raw.triggeredBy === 'schedule') {
        parseWith(runBackupJobBodySchema, { ...raw, triggeredBy: 'manual' }, 'body');
        triggeredBy = 'schedule';
      } else {
        triggeredBy = parseWith(runBackupJobBodySchema, raw, 'body').triggeredBy;
      }
      const now = ctx.state.nowIso();
      const run: BackupJobRunSerialized = {
        id: newUlid('run', ctx.state.clock()),
        job_id: job.id,
        account_id: job.account_id,
        snapshot_id: null,
        triggered_by: triggeredBy,
        status: 'running',
        started_at: now,
        completed_at: null,
        last_heartbeat_at: null,
        duration_sec: null,
        bytes_processed: null,
        bytes_uploaded: null,
        file_count: null,
        error_count: 0,
        warning_count: 0,
        error_code: null,
        error_message: null,
        log_summary: null,
        metadata: {},
        created_at: now,
      };
      ctx.state.runs.set(run.id, run);
      job.last_run_at = now;
      job.last_run_status = 'running';
      job.run_count_total += 1;
      job.updated_at = now;
      return { status: 201, body: run };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/backup-jobs/:id/runs/:runId/heartbeat',
    auth: true,
    handle: (ctx) => {
      const { run } = runOf(ctx);
      const input = parseWith(heartbeatBackupJobRunBodySchema, ctx.body === undefined ? {} : ctx.body, 'body');
      if (run.status !== 'running' && run.status !== 'queued') throw notRunning();
      run.last_heartbeat_at = ctx.state.nowIso();
      if (input.bytesProcessed !== undefined) run.bytes_processed = input.bytesProcessed;
      if (input.bytesUploaded !== undefined) run.bytes_uploaded = input.bytesUploaded;
      if (input.fileCount !== undefined) run.file_count = input.fileCount;
      return { status: 200, body: run };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/backup-jobs/:id/runs/:runId/complete',
    auth: true,
    handle: (ctx) => {
      const { job, run } = runOf(ctx);
      const input = parseWith(completeBackupJobRunBodySchema, ctx.body === undefined ? {} : ctx.body, 'body');
      if (run.status !== 'running' && run.status !== 'queued') throw notRunning();
      const now = ctx.state.nowIso();
      run.status = input.status;
      run.completed_at = now;
      run.duration_sec = input.durationSec;
      run.snapshot_id = input.snapshotId ?? null;
      run.bytes_processed = input.bytesProcessed ?? run.bytes_processed;
      run.bytes_uploaded = input.bytesUploaded ?? run.bytes_uploaded;
      run.file_count = input.fileCount ?? run.file_count;
      run.error_count = input.errorCount;
      run.warning_count = input.warningCount;
      run.error_code = input.errorCode ?? null;
      run.error_message = input.errorMessage ?? null;
      run.log_summary = input.logSummary ?? null;
      job.last_run_status = input.status;
      job.last_run_duration_sec = input.durationSec;
      job.last_run_size_bytes = run.bytes_processed;
      if (input.status === 'success') job.run_count_success += 1;
      job.updated_at = now;
      return { status: 200, body: run };
    },
  },
];
