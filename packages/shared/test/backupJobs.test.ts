import { describe, expect, it } from 'vitest';
import {
  backupJobSerializedSchema,
  createBackupJobBodySchema,
  listBackupJobsQuerySchema,
  listBackupJobsResponseSchema,
  scheduleSchema,
  sourceSchema,
} from '../src/index';
import { bad, checkRow, ok, ULID } from './cases';

const folder = { kind: 'folder', path: 'C:\\Belgeler' };
const minimal = { name: 'Belgeler', type: 'folder', sources: [folder], schedule: { cron: '0 0 22 * * *' } };

describe('sourceSchema', () => {
  it.each([
    ok('folder', folder, folder),
    ok('database with only the required keys', { kind: 'postgres', database: 'muhasebe' }),
    ok('database keys kept, unknown key dropped', { kind: 'mssql', host: 'srv', port: 1433, database: 'LOGO', password: 'x' }, { kind: 'mssql', host: 'srv', port: 1433, database: 'LOGO' }),
    ok('IMAP without port and ssl gets 993 and true', { kind: 'imap', host: 'imap.example.com', username: 'a@example.com' }, { kind: 'imap', host: 'imap.example.com', port: 993, username: 'a@example.com', ssl: true }),
    ok('IMAP port and ssl as given', { kind: 'imap', host: 'h', username: 'a@example.com', port: 143, ssl: false }, { kind: 'imap', host: 'h', port: 143, username: 'a@example.com', ssl: false }),
    ok('PST archive', { kind: 'pst', path: 'D:\\posta.pst' }),
    ok('accounting preset', { kind: 'logo_tiger', installPath: 'C:\\Logo\\Tiger3', database: 'ENT_LOGO' }),
    ok('path of 4096 characters', { kind: 'folder', path: 'p'.repeat(4096) }),
    bad('path of 4097 characters', { kind: 'folder', path: 'p'.repeat(4097) }),
    bad('empty path', { kind: 'folder', path: '' }),
    bad('IMAP port null: a default only fills a missing key', { kind: 'imap', host: 'h', username: 'a@example.com', port: null }),
    bad('IMAP user name that is no e-mail address', { kind: 'imap', host: 'h', username: 'ayse' }),
    bad('IMAP port 0', { kind: 'imap', host: 'h', username: 'a@example.com', port: 0 }),
    bad('database port 65536', { kind: 'mysql', database: 'x', port: 65536 }),
    bad('database user name of 101 characters', { kind: 'mysql', database: 'x', username: 'u'.repeat(101) }),
    bad('password reference of 201 characters', { kind: 'sqlite', database: 'x', passwordRef: 'r'.repeat(201) }),
    bad('kind in another case', { kind: 'Folder', path: 'C:\\' }),
    bad('unknown kind', { kind: 'ftp', path: '/' }),
    bad('preset without database', { kind: 'eta_v8', installPath: 'C:\\ETA-SQL' }),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(sourceSchema, row));
});

describe('scheduleSchema', () => {
  it.each([
    ok('missing timezone and missedPolicy get their defaults', { cron: '0 0 22 * * *' }, { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' }),
    ok('window times of two digits each; ranges are not checked', { cron: 'x', window: { from: '99:99', to: '00:00' } }),
    ok('window null', { cron: 'x', window: null }),
    ok('cron of 100 characters', { cron: 'c'.repeat(100) }),
    bad('one-digit hour in a window time', { cron: 'x', window: { from: '9:00', to: '18:00' } }, 'window.from'),
    bad('window without its end', { cron: 'x', window: { from: '09:00' } }, 'window.to'),
    bad('timezone null', { cron: 'x', timezone: null }, 'timezone'),
    bad('empty timezone', { cron: 'x', timezone: '' }, 'timezone'),
    bad('timezone of 61 characters', { cron: 'x', timezone: 't'.repeat(61) }, 'timezone'),
    bad('empty cron', { cron: '' }, 'cron'),
    bad('cron of 101 characters', { cron: 'c'.repeat(101) }, 'cron'),
    bad('unknown missed-run policy', { cron: 'x', missedPolicy: 'skip' }, 'missedPolicy'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(scheduleSchema, row));
});

describe('createBackupJobBodySchema', () => {
  it.each([
    ok('defaults fill the missing keys only', minimal, {
      ...minimal,
      schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
      enabled: true,
      status: 'active',
    }),
    ok('empty bandwidth becomes both zeros', { ...minimal, bandwidth: {} }),
    ok('50 sources', { ...minimal, sources: Array.from({ length: 50 }, () => folder) }),
    ok('sources of several kinds in one job', { ...minimal, sources: [folder, { kind: 'pst', path: 'a.pst' }] }),
    ok('enabled false and status draft kept', { ...minimal, enabled: false, status: 'draft' }),
    ok('fractional bandwidth and retention bounds', { ...minimal, bandwidth: { officeMbps: 0.5, afterHoursMbps: 10000 }, retention: { keepLatest: 1000, keepAnnual: 0 } }),
    ok('hooks null', { ...minimal, hooks: { pre: null, post: 'echo ok' } }),
    bad('no source', { ...minimal, sources: [] }, 'sources'),
    bad('51 sources', { ...minimal, sources: Array.from({ length: 51 }, () => folder) }, 'sources'),
    bad('one invalid source among valid ones', { ...minimal, sources: [folder, { kind: 'folder', path: '' }] }, 'sources.1.path'),
    bad('empty name', { ...minimal, name: '' }, 'name'),
    bad('name of 201 characters', { ...minimal, name: 'n'.repeat(201) }, 'name'),
    bad('type in another case', { ...minimal, type: 'Folder' }, 'type'),
    bad('schedule missing', { name: 'x', type: 'folder', sources: [folder] }, 'schedule'),
    bad('timezone null', { ...minimal, schedule: { cron: 'x', timezone: null } }, 'schedule.timezone'),
    bad('enabled null', { ...minimal, enabled: null }, 'enabled'),
    bad('bandwidth over 10000', { ...minimal, bandwidth: { officeMbps: 10001 } }, 'bandwidth.officeMbps'),
    bad('negative bandwidth', { ...minimal, bandwidth: { afterHoursMbps: -1 } }, 'bandwidth.afterHoursMbps'),
    bad('keepLatest 0', { ...minimal, retention: { keepLatest: 0 } }, 'retention.keepLatest'),
    bad('keepHourly 169', { ...minimal, retention: { keepHourly: 169 } }, 'retention.keepHourly'),
    bad('21 tags', { ...minimal, tags: Array.from({ length: 21 }, (_, i) => `t${i}`) }, 'tags'),
    bad('tag of 41 characters', { ...minimal, tags: ['t'.repeat(41)] }, 'tags.0'),
    bad('201 exclude patterns', { ...minimal, excludePatterns: Array.from({ length: 201 }, () => '*.tmp') }, 'excludePatterns'),
    bad('exclude pattern of 501 characters', { ...minimal, excludePatterns: ['e'.repeat(501)] }, 'excludePatterns.0'),
    bad('description of 2001 characters', { ...minimal, description: 'd'.repeat(2001) }, 'description'),
    bad('hook of 4097 characters', { ...minimal, hooks: { pre: 'h'.repeat(4097) } }, 'hooks.pre'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(createBackupJobBodySchema, row));

  it('sends an empty bandwidth as zeros and leaves a missing one missing', () => {
    expect(createBackupJobBodySchema.parse({ ...minimal, bandwidth: {} }).bandwidth).toEqual({ officeMbps: 0, afterHoursMbps: 0 });
    expect(createBackupJobBodySchema.parse(minimal)).not.toHaveProperty('bandwidth');
  });

  it('drops unknown keys at every level', () => {
    const parsed = createBackupJobBodySchema.parse({ ...minimal, owner: 'x', schedule: { cron: 'c', every: 5 }, sources: [{ ...folder, size: 1 }] });
    expect(parsed).not.toHaveProperty('owner');
    expect(parsed.schedule).not.toHaveProperty('every');
    expect(parsed.sources[0]).toEqual(folder);
  });
});

export const job = {
  id: 'job-1',
  account_id: ULID,
  user_id: 'usr_01HZY8K3M4N5P6Q7R8S9TVWXYZ',
  name: 'Belgeler',
  type: 'folder',
  description: null,
  sources: [{ kind: 'anything' }],
  schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul' },
  retention: null,
  bandwidth: { officeMbps: 0 },
  encryption: { algo: 'aes256-gcm' },
  exclude_patterns: [],
  hooks: 'free form',
  tags: ['ofis'],
  enabled: true,
  status: 'active',
  last_run_at: null,
  last_run_status: 'partial',
  last_run_duration_sec: 12.5,
  last_run_size_bytes: '1099511627776',
  next_run_at: null,
  run_count_total: 3,
  run_count_success: 0,
  metadata: {},
  created_at: '2024-05-01T00:00:00Z',
  updated_at: '2024-05-01T00:00:00Z',
};
const { schedule: _s, retention: _r, bandwidth: _b, encryption: _e, hooks: _h, ...withoutFreeKeys } = job;
const { metadata: _md, ...withoutMetadata } = job;

describe('backupJobSerializedSchema', () => {
  it.each([
    ok('free-form keys passed on unchanged', job, job),
    ok('unknown key dropped', { ...job, shard: 7 }, job),
    ok('free-form keys may be missing', withoutFreeKeys, withoutFreeKeys),
    ok('last run status not limited to run statuses', { ...job, last_run_status: 'whatever' }),
    bad('metadata missing', withoutMetadata, 'metadata'),
    bad('metadata null', { ...job, metadata: null }, 'metadata'),
    bad('size not decimal text', { ...job, last_run_size_bytes: '1e3' }, 'last_run_size_bytes'),
    bad('negative run count', { ...job, run_count_total: -1 }, 'run_count_total'),
    bad('description missing rather than null', (({ description: _d, ...rest }) => rest)(job), 'description'),
    bad('job id of 65 characters', { ...job, id: 'j'.repeat(65) }, 'id'),
    bad('status outside the job statuses', { ...job, status: 'running' }, 'status'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(backupJobSerializedSchema, row));

  it('list answer needs a non-negative integer total', () => {
    expect(listBackupJobsResponseSchema.safeParse({ data: [job], total: 1 }).success).toBe(true);
    expect(listBackupJobsResponseSchema.safeParse({ data: [job] }).success).toBe(false);
    expect(listBackupJobsResponseSchema.safeParse({ data: [], total: -1 }).success).toBe(false);
  });
});

describe('listBackupJobsQuerySchema', () => {
  it.each([
    ok('query text converted', { enabled: 'false', limit: '200', offset: '0' }, { enabled: false, limit: 200, offset: 0 }),
    ok('typed values', { enabled: true, type: 'imap', status: 'paused' }),
    bad('limit 201', { limit: 201 }, 'limit'),
    bad('negative offset', { offset: '-1' }, 'offset'),
    bad('enabled as other text', { enabled: 'yes' }, 'enabled'),
    bad('tag of 41 characters', { tag: 't'.repeat(41) }, 'tag'),
    bad('search of 201 characters', { search: 's'.repeat(201) }, 'search'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(listBackupJobsQuerySchema, row));
});
