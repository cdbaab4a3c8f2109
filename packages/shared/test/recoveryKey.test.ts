import { describe, it } from 'vitest';
import { recoveryKeyFlatSchema, recoveryKeyFormattedSchema } from '../src/index';
import { bad, checkRow, ok } from './cases';

// The text of a real key (bytes 0, 8, 16, ... 248).
const FLAT = 'AAEBAGBAFAYDQQCIKBMGA2DQPCAIREEYUCULBOGAZDINRYHI6D4A';
const FORMATTED = FLAT.match(/.{4}/g)!.join('-');

describe('recovery-key text forms', () => {
  it.each([
    ok('52 characters of the alphabet', FLAT),
    bad('51 characters', FLAT.slice(1), ''),
    bad('53 characters', FLAT + 'A', ''),
    bad('lower case', FLAT.toLowerCase(), ''),
    bad('a "1", outside the alphabet', '1' + FLAT.slice(1), ''),
    bad('a "0", outside the alphabet', FLAT.slice(0, 51) + '0', ''),
    bad('"=" padding', FLAT.slice(0, 51) + '=', ''),
    bad('the display form', FORMATTED, ''),
    bad('a trailing new line', FLAT + '\n', ''),
  ].map((row) => [row.name, row] as const))('flat: %s', (_n, row) => checkRow(recoveryKeyFlatSchema, row));

  it.each([
    ok('13 groups of four joined by "-"', FORMATTED),
    bad('the flat form', FLAT, ''),
    bad('12 groups', FORMATTED.slice(5), ''),
    bad('14 groups', FORMATTED + '-AAAA', ''),
    bad('a group of five', FORMATTED.replace('-', ''), ''),
    bad('spaces between groups', FORMATTED.replaceAll('-', ' '), ''),
    bad('a trailing "-"', FORMATTED + '-', ''),
    bad('lower case', FORMATTED.toLowerCase(), ''),
    bad('an "8", outside the alphabet', '8' + FORMATTED.slice(1), ''),
  ].map((row) => [row.name, row] as const))('formatted: %s', (_n, row) => checkRow(recoveryKeyFormattedSchema, row));
});
