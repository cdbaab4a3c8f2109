import type { BackupJobSerialized } from '@velmora/shared';

const ULID = '01J0000000000000000000000A';

/** A stored job as the service sends it, with the fields a test cares about changed. */
export function jobRecord(over: Partial<BackupJobSerialized> = {}): BackupJobSerialized {
  return {
    id: 'job_1',
    account_id: `acc_${ULID}`,
    user_id: `usr_${ULID}`,
    name: 'Müşteri belgeleri',
    type: 'folder',
    description: null,
    sources: [{ kind: 'folder', path: 'C:\\Belgeler' }],
    schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
    retention: null,
    bandwidth: null,
    encryption: null,
    exclude_patterns: [],
    hooks: null,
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
