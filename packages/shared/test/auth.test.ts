import { describe, it } from 'vitest';
import { loginBodySchema, loginResponseSchema } from '../src/index';
import { bad, checkRow, ok, ULID } from './cases';

const BOTH = 'totp_code ve backup_code aynı anda gönderilemez';
const body = { email: 'ayse@example.com', password: 'hunter2' };

describe('loginBodySchema', () => {
  it.each([
    ok('e-mail and password only', body, body),
    ok('with a TOTP code', { ...body, totp_code: '123456' }),
    ok('with a backup code', { ...body, backup_code: 'abcd-efgh' }),
    ok('unknown keys dropped', { ...body, remember: true }, body),
    bad('both codes, reported at backup_code', { ...body, totp_code: '123456', backup_code: 'abcd' }, 'backup_code', BOTH),
    bad('both codes and a bad e-mail still names backup_code', { ...body, email: 'x@y', totp_code: '123456', backup_code: 'abcd' }, 'backup_code', BOTH),
    bad('TOTP code of five digits', { ...body, totp_code: '12345' }, 'totp_code', 'TOTP kodu 6 rakam olmalı'),
    bad('backup code too short', { ...body, backup_code: 'abc' }, 'backup_code', 'Yedek kod çok kısa'),
    bad('e-mail with two dots in a row', { ...body, email: 'ayse..k@example.com' }, 'email'),
    bad('e-mail whose domain has no dot', { ...body, email: 'ayse@example' }, 'email'),
    bad('empty password', { ...body, password: '' }, 'password'),
    bad('password missing', { email: body.email }, 'password'),
    bad('TOTP code null', { ...body, totp_code: null }, 'totp_code'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(loginBodySchema, row));
});

const user = { id: 'usr_01HZY8K3M4N5P6Q7R8S9TVWXYZ', email: 'ayse@example.com', name: 'Ayşe', role: 'owner', totp_enabled: false };
const account = { id: ULID, account_type: 'accountant', display_name: 'Ofis', density_mode: 'comfort', locale: 'tr-TR' };
const answer = { access_token: 't', expires_in: 3600, user, account, is_admin: false };

describe('loginResponseSchema', () => {
  it.each([
    ok('without refresh_token', answer),
    ok('fractional lifetime is a number', { ...answer, expires_in: 1.5 }),
    bad('role in another case', { ...answer, user: { ...user, role: 'Owner' } }, 'user.role'),
    bad('unknown account type', { ...answer, account: { ...account, account_type: 'team' } }, 'account.account_type'),
    bad('density mode outside comfort/pro', { ...answer, account: { ...account, density_mode: 'compact' } }, 'account.density_mode'),
    bad('user id not a prefixed ULID', { ...answer, user: { ...user, id: '42' } }, 'user.id', 'Geçersiz ID — prefix_ULID biçiminde olmalı'),
    bad('is_admin missing', { access_token: 't', expires_in: 1, user, account }, 'is_admin'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(loginResponseSchema, row));
});
