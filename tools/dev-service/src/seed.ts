import { createHash, randomBytes } from 'node:crypto';
import type { BackupJobRunSerialized, BackupJobSerialized, SnapshotSerialized } from '@velmora/shared';
import { newUlid } from './ids';
import type { DesktopNotification, Member, RestoreRequestRaw, ServiceState, StoredRestoreRequest } from './state';

/** Sign-in data of the seeded accounts; each value can be changed through the environment. */
export type DemoCredentials = {
  email: string;
  password: string;
  twoFactorEmail: string;
  twoFactorPassword: string;
  totpCode: string;
};

export function demoCredentialsFromEnv(env: NodeJS.ProcessEnv = process.env): DemoCredentials {
  const password = env.DEV_SERVICE_DEMO_PASSWORD || 'velmora-demo-2026';
  return {
    email: env.DEV_SERVICE_DEMO_EMAIL || 'demo@velmora.test',
    password,
    twoFactorEmail: env.DEV_SERVICE_2FA_EMAIL || 'ikifa@velmora.test',
    twoFactorPassword: env.DEV_SERVICE_2FA_PASSWORD || password,
    totpCode: env.DEV_SERVICE_2FA_CODE || '246810',
  };
}

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

/** Fills an empty state with the two accounts and, when asked, example records. */
export function seedState(state: ServiceState, creds: DemoCredentials, withData: boolean): void {
  const demo = state.addMember({
    email: creds.email,
    password: creds.password,
    name: 'Demo Kullanıcı',
    displayName: 'Demo Mali Müşavirlik',
    accountType: 'accountant',
  });
  state.addMember({
    email: creds.twoFactorEmail,
    password: creds.twoFactorPassword,
    name: 'İki Faktör Kullanıcı',
    displayName: 'İki Faktör Ltd.',
    totpCode: creds.totpCode,
  });
  if (withData) seedExampleData(state, demo);
}

function iso(ms: number): string {
  return new Date(ms).toISOString();
}

function seedExampleData(state: ServiceState, member: Member): void {
  const now = state.clock();
  const accountId = member.account.id;
  const job = (over: Partial<BackupJobSerialized> & Pick<BackupJobSerialized, 'name' | 'type' | 'sources'>): BackupJobSerialized => ({
    id: newUlid('job', now),
    account_id: accountId,
    user_id: member.user.id,
    description: null,
    schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
    retention: { keepDaily: 7, keepWeekly: 4, keepMonthly: 12 },
    bandwidth: { officeMbps: 0, afterHoursMbps: 0 },
    encryption: { algo: 'aes256-gcm', kdf: 'argon2id-master' },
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
    created_at: iso(now - 30 * DAY),
    updated_at: iso(now - 30 * DAY),
    ...over,
  });

  const documents = job({
    name: 'Müşteri belgeleri',
    type: 'folder',
    description: 'Ofis belgeleri klasörü',
    sources: [{ kind: 'folder', path: '/home/demo/Belgeler' }],
    tags: ['ofis'],
    created_at: iso(now - 30 * DAY),
  });
  const ledger = job({
    name: 'Muhasebe veritabanı',
    type: 'database',
    sources: [{ kind: 'postgres', host: '127.0.0.1', port: 5432, database: 'muhasebe', username: 'yedek' }],
    schedule: { cron: '0 30 23 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'wait_next' },
    status: 'paused',
    enabled: false,
    created_at: iso(now - 20 * DAY),
  });
  for (const j of [documents, ledger]) state.jobs.set(j.id, j);

  // A week of nightly runs of the documents job, one of them with warnings.
  for (let day = 7; day >= 1; day--) {
    const started = now - day * DAY;
    const status = day === 3 ? 'warning' : 'success';
    const run: BackupJobRunSerialized = {
      id: newUlid('run', started),
      job_id: documents.id,
      account_id: accountId,
      snapshot_id: null,
      triggered_by: 'schedule',
      status,
      started_at: iso(started),
      completed_at: iso(started + 95_000),
      last_heartbeat_at: iso(started + 90_000),
      duration_sec: 95,
      bytes_processed: String(1_250_000_000 + day * 1_000_000),
      bytes_uploaded: String(45_000_000 + day * 100_000),
      file_count: 18_240 + day,
      error_count: 0,
      warning_count: status === 'warning' ? 2 : 0,
      error_code: null,
      error_message: null,
      log_summary: null,
      metadata: {},
      created_at: iso(started),
    };
    state.runs.set(run.id, run);
    documents.run_count_total += 1;
    if (status === 'success') documents.run_count_success += 1;
    documents.last_run_at = run.started_at;
    documents.last_run_status = status;
    documents.last_run_duration_sec = 95;
    documents.last_run_size_bytes = run.bytes_processed;
  }

  const snapshots: SnapshotSerialized[] = [2025, 2025, 2024].map((year, i) => {
    const at = now - (i + 1) * DAY;
    return {
      id: newUlid('snap', at),
      account_id: accountId,
      musavir_id: null,
      mukellef_id: null,
      source_path: '/home/demo/Belgeler',
      source_host: 'ofis-pc',
      document_year: year,
      document_type: 'beyanname',
      kopia_repo_id: null,
      kopia_snapshot_id: 'k' + randomBytes(16).toString('hex'),
      manifest_hash: createHash('sha256').update(`snapshot-${i}`).digest('hex'),
      size_original: String(1_250_000_000 - i * 10_000_000),
      size_compressed: String(610_000_000 - i * 5_000_000),
      size_deduplicated: String(45_000_000 - i * 1_000_000),
      file_count: 18_240 - i * 10,
      storage_backend_id: null,
      provider_path: `accounts/${accountId}/snapshots/${i}`,
      status: 'active',
      started_at: iso(at),
      completed_at: iso(at + 95_000),
      retention_locked: false,
      retention_until: null,
      metadata: null,
      created_at: iso(at + 95_000),
    };
  });
  for (const s of snapshots) state.snapshots.set(s.id, s);

  const request = (
    status: RestoreRequestRaw['status'],
    ageMs: number,
    snapshot: SnapshotSerialized,
    notes: string | null,
    responseNotes: string | null = null,
  ): StoredRestoreRequest => {
    const at = now - ageMs;
    const answered = status !== 'pending';
    return {
      id: newUlid('rr', at),
      account_id: accountId,
      snapshot_id: snapshot.kopia_snapshot_id,
      requested_by: member.user.id,
      device_id: 'dev_telefon_01',
      status,
      requested_at: iso(at),
      responded_at: answered ? iso(at + HOUR) : null,
      responded_by: answered ? member.user.id : null,
      completed_at: status === 'completed' ? iso(at + 2 * HOUR) : null,
      expires_at: iso(at + 7 * DAY),
      notes,
      response_notes: responseNotes,
      created_at: iso(at),
      updated_at: iso(answered ? at + HOUR : at),
    };
  };
  for (const r of [
    request('pending', 2 * HOUR, snapshots[0]!, null),
    request('pending', 26 * HOUR, snapshots[1]!, null),
    request('completed', 3 * DAY, snapshots[2]!, 'Mart bordro dosyaları lazım', 'Mart bordrosu için onaylandı'),
  ]) {
    state.restoreRequests.set(r.id, r);
  }

  const notification = (
    priority: DesktopNotification['priority'],
    subject: string,
    body: string,
    ageMs: number,
    read: boolean,
  ): DesktopNotification => ({
    id: newUlid('ntf', now - ageMs),
    account_id: accountId,
    user_id: member.user.id,
    kind: priority === 'critical' ? 'backup_failed' : 'backup_summary',
    channel: 'desktop',
    priority,
    subject,
    body,
    data: {},
    read_at: read ? iso(now - ageMs + HOUR) : null,
    delivered_at: iso(now - ageMs),
    failed_at: null,
    created_at: iso(now - ageMs),
  });
  for (const n of [
    notification('critical', 'Yedekleme başarısız', 'Muhasebe veritabanı yedeği alınamadı.', HOUR, false),
    notification('info', 'Haftalık özet', 'Bu hafta 7 yedekleme tamamlandı.', 2 * DAY, true),
  ]) {
    state.notifications.set(n.id, n);
  }
}
