import { describe, it } from 'vitest';
import {
  base64Schema,
  bigintStringSchema,
  emailSchema,
  idStringSchema,
  passwordInputSchema,
  sha256HexSchema,
  totpBackupCodeSchema,
  totpCodeSchema,
  ulidIdSchema,
} from '../src/index';
import { bad, checkRow, ok, ULID, ulidWith, type Row } from './cases';

const ULID_MSG = 'Geçersiz ID — prefix_ULID biçiminde olmalı';
const HEX = 'ab'.repeat(32);

const table: [string, Parameters<typeof checkRow>[0], Row[]][] = [
  [
    'ulidIdSchema',
    ulidIdSchema,
    [
      ok('prefixed ULID', ULID),
      ok('long prefix', 'backupjob_01HZY8K3M4N5P6Q7R8S9TVWXYZ'),
      bad('lower-case letter in the ULID part', ulidWith('a'), '', ULID_MSG),
      ...['I', 'L', 'O', 'U'].map((c) => bad(`excluded letter ${c}`, ulidWith(c), '', ULID_MSG)),
      bad('25 characters', ULID.slice(0, -1), '', ULID_MSG),
      bad('27 characters', ULID + 'A', '', ULID_MSG),
      bad('upper-case prefix', 'Acc_' + ULID.slice(4), '', ULID_MSG),
      bad('no prefix', ULID.slice(4), '', ULID_MSG),
      bad('not a text', 42),
    ],
  ],
  [
    'idStringSchema',
    idStringSchema,
    [
      ok('64 characters', 'a'.repeat(64)),
      ok('32 emoji are 64 UTF-16 units', '😀'.repeat(32)),
      bad('65 characters', 'a'.repeat(65)),
      bad('33 emoji are 66 UTF-16 units', '😀'.repeat(33)),
      bad('empty', ''),
    ],
  ],
  [
    'bigintStringSchema',
    bigintStringSchema,
    [
      ok('zero', '0'),
      ok('25 digits, beyond the safe integer range', '1234567890123456789012345'),
      bad('minus sign', '-1'),
      bad('decimal point', '1.5'),
      bad('leading blank', ' 1'),
      bad('empty', ''),
      bad('non-ASCII digits', '١٢٣'),
      bad('a number, not text', 5),
    ],
  ],
  [
    'emailSchema',
    emailSchema,
    [
      ok('plain', 'ayse@example.com'),
      ok('local-part specials and upper case', "O'Brien_x+tag-1.a@Mail.Example.COM.TR"),
      ok('hyphenated domain label', 'a@my-host.co'),
      ok('254 characters', `${'a'.repeat(64)}@${'b'.repeat(185)}.com`),
      bad('255 characters', `${'a'.repeat(64)}@${'b'.repeat(186)}.com`),
      bad('two dots in the local part', 'a..b@example.com'),
      bad('two dots in the domain', 'a@example..com'),
      bad('domain without a dot', 'a@localhost'),
      bad('leading dot', '.a@example.com'),
      bad('trailing dot in the local part', 'a.@example.com'),
      bad("trailing apostrophe in the local part", "a'@example.com"),
      bad('label starting with a hyphen', 'a@-x.com'),
      bad('one-letter final label', 'a@example.c'),
      bad('digits in the final label', 'a@example.c0m'),
      bad('no at sign', 'example.com'),
    ],
  ],
  [
    'passwordInputSchema',
    passwordInputSchema,
    [ok('one character', 'x'), ok('200 characters', 'p'.repeat(200)), bad('empty', ''), bad('201 characters', 'p'.repeat(201))],
  ],
  [
    'totpCodeSchema',
    totpCodeSchema,
    [
      ok('six digits', '012345'),
      bad('five digits', '12345', '', 'TOTP kodu 6 rakam olmalı'),
      bad('seven digits', '1234567', '', 'TOTP kodu 6 rakam olmalı'),
      bad('a letter', '12345a', '', 'TOTP kodu 6 rakam olmalı'),
      bad('full-width digits', '１２３４５６', '', 'TOTP kodu 6 rakam olmalı'),
    ],
  ],
  [
    'totpBackupCodeSchema',
    totpBackupCodeSchema,
    [
      ok('4 characters', 'abcd'),
      ok('40 characters', 'x'.repeat(40)),
      ok('two emoji are 4 UTF-16 units', '😀😀'),
      bad('3 characters', 'abc', '', 'Yedek kod çok kısa'),
      bad('41 characters', 'x'.repeat(41), '', 'Yedek kod çok uzun'),
    ],
  ],
  [
    'sha256HexSchema',
    sha256HexSchema,
    [
      ok('64 lower-case hex', HEX),
      bad('upper-case hex', HEX.toUpperCase(), '', 'SHA-256 hex değeri olmalı (64 karakter)'),
      bad('63 characters', HEX.slice(1), '', 'SHA-256 hex değeri olmalı (64 karakter)'),
      bad('non-hex letter', 'g' + HEX.slice(1), '', 'SHA-256 hex değeri olmalı (64 karakter)'),
    ],
  ],
  [
    'base64 text',
    base64Schema,
    [
      ok('standard alphabet with filler', 'q83v+/A9Zz=='),
      ok('filler placement is not checked', '=abc'),
      bad('empty', '', '', 'Geçersiz base64 içerik.'),
      bad('URL-safe characters', 'ab-_', '', 'Geçersiz base64 içerik.'),
      bad('blank inside', 'ab cd', '', 'Geçersiz base64 içerik.'),
    ],
  ],
];

describe.each(table)('%s', (_name, schema, rows) => {
  it.each(rows.map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(schema, row));
});
