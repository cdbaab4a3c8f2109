import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';
import { jobRecord as listJobRecord } from '../jobs/jobFixture';

const ULID = '01J0000000000000000000000A';

/** A stored job as the service sends it, with the fields a test cares about changed. */
export function jobRecord(over: Partial<BackupJobSerialized> = {}): BackupJobSerialized {
  return listJobRecord({
    name: 'Mükellef belgeleri',
    sources: [{ kind: 'folder', path: '/home/ayse/Belgeler' }],
    retention: { keepLatest: 14 },
    ...over,
  });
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
