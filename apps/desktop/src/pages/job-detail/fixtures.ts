import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';

const ULID = '01J0000000000000000000000A';

/** A stored job as the service sends it, with the fields a test cares about changed. */
export function jobRecord(over: Partial<BackupJobSerialized> = {}): BackupJobSerialized {
  return {
    id: 'job_1',
    account_id: `acc_${ULID}`,
    user_id: `usr_${ULID}`,
    name: 'Mükellef belgeleri',
    type: 'folder',
    description: null,
    sources: [{ kind: 'folder', path: '/home/ayse/Belgeler' }],
    schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
    retention: { keepLatest: 14 },
    exclude_patterns: [],
    tags: [],
    enabled: true,
    status: 'active',
    last_run_at: null,
    last_run_status: null,
    last_run_duration_sec: null,
    last_run_size_bytes: null,
    next_run_at: null,
    run_count_total: 0,
    run_count_success: 0,
    metadata: {},
    created_at: '2026-01-01T00:00:00.000Z',
    updated_at: '2026-01-01T00:00:00.000Z',
    ...over,
  };
}

/** One run of job_1 as the service lists it. */
export function runRecord(over: Partial<BackupJobRunSerialized> = {}): BackupJobRunSerialized {
  return {
    id: 'run_1',
    job_id: 'job_1',
    account_id: `acc_${ULID}`,
    snapshot_id: null,
    triggered_by: 'schedule',
    status: 'success',
    started_at: '2026-03-09T19:00:00.000Z',
    completed_at: '2026-03-09T19:01:00.000Z',
    last_heartbeat_at: null,
    duration_sec: 60,
    bytes_processed: '2048',
    bytes_uploaded: '1024',
    file_count: 3,
    error_count: 0,
    warning_count: 0,
    error_code: null,
    error_message: null,
    log_summary: null,
    metadata: {},
    created_at: '2026-03-09T19:00:00.000Z',
    ...over,
  };
}
