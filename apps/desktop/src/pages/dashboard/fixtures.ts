// Small service records for the dashboard's tests: only what a case changes is spelled out.
import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';

import { jobRecord } from '../jobs/jobFixture';

const ACCOUNT = 'acc_01HZX3K8Q9V7W6T5S4R3P2N1MA';
const USER = 'usr_01HZX3K8Q9V7W6T5S4R3P2N1MB';

export function job(over: Partial<BackupJobSerialized> = {}): BackupJobSerialized {
  return jobRecord({
    account_id: ACCOUNT,
    user_id: USER,
    name: 'Belgeler',
    sources: [{ kind: 'folder', path: '/home/ofis/Belgeler' }],
    ...over,
  });
}

let runSeq = 0;

export function run(over: Partial<BackupJobRunSerialized> = {}): BackupJobRunSerialized {
  runSeq += 1;
  return {
    id: `run_${runSeq}`,
    job_id: 'job_1',
    account_id: ACCOUNT,
    snapshot_id: null,
    triggered_by: 'schedule',
    status: 'success',
    started_at: '2026-03-10T09:00:00.000Z',
    completed_at: null,
    last_heartbeat_at: null,
    duration_sec: 60,
    bytes_processed: null,
    bytes_uploaded: null,
    file_count: null,
    error_count: 0,
    warning_count: 0,
    error_code: null,
    error_message: null,
    log_summary: null,
    metadata: {},
    created_at: '2026-03-10T09:00:00.000Z',
    ...over,
  };
}

/** Runs the program's own scheduler reports: it performs no backup and says so. */
export function notPerformedRun(over: Partial<BackupJobRunSerialized> = {}): BackupJobRunSerialized {
  return run({
    status: 'failed',
    error_code: 'BACKUP_NOT_PERFORMED',
    error_message: 'Zamanlanmış çalıştırma yedekleme yapmadı',
    ...over,
  });
}

/** Runs the given TZ for the duration of a test body; restores the previous zone after it. */
export function inZone(zone: string): { restore: () => void } {
  const previous = process.env.TZ;
  process.env.TZ = zone;
  return {
    restore: () => {
      if (previous === undefined) delete process.env.TZ;
      else process.env.TZ = previous;
    },
  };
}
