import { describe, it } from 'vitest';
import {
  backupJobParamsSchema,
  backupJobRunParamsSchema,
  backupJobRunSerializedSchema,
  completeBackupJobRunBodySchema,
  heartbeatBackupJobRunBodySchema,
  listBackupJobRunsQuerySchema,
  listBackupJobRunsResponseSchema,
  runBackupJobBodySchema,
} from '../src/index';
import { bad, checkRow, ok, ULID } from './cases';

const run = {
  id: 'run-1',
  job_id: 'job-1',
  account_id: ULID,
  snapshot_id: null,
  triggered_by: 'schedule',
  status: 'running',
  started_at: '2024-05-01T22:00:00Z',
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
  created_at: '2024-05-01T22:00:00Z',
};
const { error_count: _c, ...withoutErrorCount } = run;

describe('backupJobRunSerializedSchema', () => {
  it.each([
    ok('a fresh run', run, run),
    ok('API trigger, byte counts as free text', { ...run, triggered_by: 'api', bytes_processed: 'n/a', duration_sec: 4.2 }),
    bad('trigger outside the list', { ...run, triggered_by: 'cron' }, 'triggered_by'),
    bad('status in another case', { ...run, status: 'Running' }, 'status'),
    bad('error count missing', withoutErrorCount, 'error_count'),
    bad('account id not a prefixed ULID', { ...run, account_id: 'acc-1' }, 'account_id'),
    bad('empty snapshot id', { ...run, snapshot_id: '' }, 'snapshot_id'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(backupJobRunSerializedSchema, row));

  it.each([
    ok('list with total', { data: [run], total: 1 }),
    bad('fractional total', { data: [], total: 0.5 }, 'total'),
  ].map((row) => [row.name, row] as const))('list: %s', (_n, row) => checkRow(listBackupJobRunsResponseSchema, row));
});

describe('run bodies as the service checks them', () => {
  it.each([
    ['create', runBackupJobBodySchema, ok('empty body defaults to manual', {}, { triggeredBy: 'manual' })],
    ['create', runBackupJobBodySchema, ok('dry run', { triggeredBy: 'dry_run' })],
    ['create', runBackupJobBodySchema, ok('schedule, as the native scheduler sends it', { triggeredBy: 'schedule' })],
    ['create', runBackupJobBodySchema, bad('api is not a creation trigger', { triggeredBy: 'api' }, 'triggeredBy')],
    ['create', runBackupJobBodySchema, bad('trigger in another case', { triggeredBy: 'Manual' }, 'triggeredBy')],
    ['heartbeat', heartbeatBackupJobRunBodySchema, ok('empty heartbeat', {}, {})],
    ['heartbeat', heartbeatBackupJobRunBodySchema, ok('counters', { bytesProcessed: '1234567890123456789', fileCount: 0 })],
    ['heartbeat', heartbeatBackupJobRunBodySchema, bad('bytes as a number', { bytesProcessed: 10 }, 'bytesProcessed')],
    ['heartbeat', heartbeatBackupJobRunBodySchema, bad('negative file count', { fileCount: -1 }, 'fileCount')],
    ['complete', completeBackupJobRunBodySchema, ok('counts default to 0', { status: 'success', durationSec: 5 }, { status: 'success', durationSec: 5, errorCount: 0, warningCount: 0 })],
    ['complete', completeBackupJobRunBodySchema, ok('with a snapshot id', { status: 'warning', durationSec: 0, snapshotId: ULID })],
    ['complete', completeBackupJobRunBodySchema, bad('duration missing', { status: 'success', bytesProcessed: '0', bytesUploaded: '0', fileCount: 0 }, 'durationSec')],
    ['complete', completeBackupJobRunBodySchema, bad('running is not a final status', { status: 'running', durationSec: 1 }, 'status')],
    ['complete', completeBackupJobRunBodySchema, bad('snapshot id not a prefixed ULID', { status: 'success', durationSec: 1, snapshotId: 'snap-1' }, 'snapshotId')],
    ['complete', completeBackupJobRunBodySchema, bad('bytes with a decimal point', { status: 'success', durationSec: 1, bytesUploaded: '1.5' }, 'bytesUploaded')],
    ['complete', completeBackupJobRunBodySchema, bad('fractional duration', { status: 'failed', durationSec: 1.5 }, 'durationSec')],
    ['complete', completeBackupJobRunBodySchema, bad('error code of 51 characters', { status: 'failed', durationSec: 1, errorCode: 'E'.repeat(51) }, 'errorCode')],
    ['complete', completeBackupJobRunBodySchema, bad('log summary of 20001 characters', { status: 'failed', durationSec: 1, logSummary: 'l'.repeat(20001) }, 'logSummary')],
    ['params', backupJobRunParamsSchema, ok('job and run ids', { id: 'job-1', runId: 'run-1' })],
    ['params', backupJobRunParamsSchema, bad('run id of 65 characters', { id: 'job-1', runId: 'r'.repeat(65) }, 'runId')],
    ['params', backupJobParamsSchema, bad('empty job id', { id: '' }, 'id')],
  ] as const)('%s: %s', (_family, schema, row) => checkRow(schema, row));
});

describe('listBackupJobRunsQuerySchema', () => {
  it.each([
    ok('dates and numbers from query text', { from: '2024-01-01T00:00:00.000Z', limit: '500', offset: '0' }, { from: new Date('2024-01-01T00:00:00.000Z'), limit: 500, offset: 0 }),
    ok('Date values as given', { to: new Date(0) }),
    bad('text that is no date', { from: 'yesterday' }, 'from'),
    bad('limit 501', { limit: 501 }, 'limit'),
    bad('status outside the run statuses', { status: 'done' }, 'status'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(listBackupJobRunsQuerySchema, row));
});
