import { describe, expect, it } from 'vitest';
import {
  getAccountMasterKdfParamsResponseSchema,
  getAccountMasterKdfResponseSchema,
  kdfParamsSchema,
  masterUnsealStatusSchema,
  setAccountMasterKdfBodySchema,
  toMasterUnsealStatus,
} from '../src/index';
import { bad, checkRow, ok } from './cases';

const params = { version: 1, algorithm: 'argon2id', m: 65536, t: 3, p: 1 };
const SALT = 'AAECAwQFBgcICQoLDA0ODw==';
const SEALED = 'A'.repeat(82) + '==';

describe('kdfParamsSchema', () => {
  it.each([
    ok('typical parameters', params, params),
    ok('m at its floor 8192', { ...params, m: 8192 }),
    ok('m at its ceiling 1048576', { ...params, m: 1048576 }),
    bad('m 8191', { ...params, m: 8191 }, 'm'),
    bad('m 1048577', { ...params, m: 1048577 }, 'm'),
    bad('m fractional', { ...params, m: 65536.5 }, 'm'),
    ok('t 10 and p 16', { ...params, t: 10, p: 16 }),
    bad('t 0', { ...params, t: 0 }, 't'),
    bad('t 11', { ...params, t: 11 }, 't'),
    bad('p 0', { ...params, p: 0 }, 'p'),
    bad('p 17', { ...params, p: 17 }, 'p'),
    bad('version 0', { ...params, version: 0 }, 'version'),
    bad('algorithm in another case', { ...params, algorithm: 'Argon2id' }, 'algorithm'),
    bad('another algorithm', { ...params, algorithm: 'argon2i' }, 'algorithm'),
    bad('m as text', { ...params, m: '65536' }, 'm'),
    bad('one extra key makes the set invalid', { ...params, salt_len: 16 }, ''),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(kdfParamsSchema, row));
});

describe('master-key answers and body', () => {
  const full = { data: { salt: SALT, params, recovery_key_sealed: SEALED } };
  it.each([
    ['full answer', getAccountMasterKdfResponseSchema, ok('valid', full)],
    ['full answer', getAccountMasterKdfResponseSchema, ok('extra key beside params is dropped', { data: { ...full.data, note: 1 } }, full)],
    ['full answer', getAccountMasterKdfResponseSchema, bad('extra key inside params', { data: { ...full.data, params: { ...params, x: 1 } } }, 'data.params')],
    ['full answer', getAccountMasterKdfResponseSchema, bad('sealed key missing', { data: { salt: SALT, params } }, 'data.recovery_key_sealed')],
    ['full answer', getAccountMasterKdfResponseSchema, bad('salt outside the alphabet', { data: { ...full.data, salt: 'ab_c' } }, 'data.salt', 'Geçersiz base64 içerik.')],
    ['params answer', getAccountMasterKdfParamsResponseSchema, ok('salt and params', { data: { salt: SALT, params } })],
    ['params answer', getAccountMasterKdfParamsResponseSchema, bad('params m too small', { data: { salt: SALT, params: { ...params, m: 1024 } } }, 'data.params.m')],
    ['set body', setAccountMasterKdfBodySchema, ok('sealed key only', { recovery_key_sealed: SEALED })],
    ['set body', setAccountMasterKdfBodySchema, bad('any extra key', { recovery_key_sealed: SEALED, salt: SALT }, '')],
    ['set body', setAccountMasterKdfBodySchema, bad('empty sealed key', { recovery_key_sealed: '' }, 'recovery_key_sealed', 'Geçersiz base64 içerik.')],
  ] as const)('%s: %s', (_family, schema, row) => checkRow(schema, row));
});

describe('masterUnsealStatusSchema', () => {
  const status = { locked: true, recent_failure_count: 5, window_minutes: 15, retry_after_seconds: 120 };
  it.each([
    ok('locked with a retry time', status),
    ok('retry time null', { ...status, locked: false, retry_after_seconds: null }),
    ok('no failures yet', { ...status, recent_failure_count: 0 }),
    bad('retry time missing', { locked: false, recent_failure_count: 0, window_minutes: 15 }, 'retry_after_seconds'),
    bad('window of 0 minutes', { ...status, window_minutes: 0 }, 'window_minutes'),
    bad('negative failure count', { ...status, recent_failure_count: -1 }, 'recent_failure_count'),
    bad('fractional retry time', { ...status, retry_after_seconds: 1.5 }, 'retry_after_seconds'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(masterUnsealStatusSchema, row));

  it('is held under camelCase keys with the same values', () => {
    expect(toMasterUnsealStatus(status)).toEqual({ locked: true, recentFailureCount: 5, windowMinutes: 15, retryAfterSeconds: 120 });
  });
});
