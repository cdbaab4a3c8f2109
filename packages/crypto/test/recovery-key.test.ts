import { describe, expect, it } from 'vitest';
import {
  decodeRecoveryKey,
  generateRecoveryKey,
  normalizeRecoveryKey,
  recoveryKeyFromBytes,
  sealRecoveryKey,
  unsealRecoveryKey,
} from '../src/recovery-key.browser';
import { deriveMasterKey } from '../src/master-key.browser';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const fromHex = (text: string) => Uint8Array.from(Buffer.from(text, 'hex'));
const masterKey = Uint8Array.from({ length: 32 }, (_, i) => i * 3);
const recoveryKey = Uint8Array.from({ length: 32 }, (_, i) => 255 - i);

// Flat forms from Python's base64.b32encode with the "====" padding removed.
const textVectors = [
  { raw: '0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8', flat: 'AAEBAGBAFAYDQQCIKBMGA2DQPCAIREEYUCULBOGAZDINRYHI6D4A' },
  { raw: 'ff'.repeat(32), flat: '777777777777777777777777777777777777777777777777777Q' },
  { raw: '00'.repeat(31) + '01', flat: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQ' },
];

describe('recovery key text', () => {
  it.each(textVectors)('encodes and decodes $flat', ({ raw, flat }) => {
    const key = recoveryKeyFromBytes(fromHex(raw));
    expect(key.flat).toBe(flat);
    expect(key.formatted).toBe(flat.match(/.{4}/g)!.join('-'));
    expect(hex(decodeRecoveryKey(key.formatted))).toBe(raw);
    expect(hex(decodeRecoveryKey(flat))).toBe(raw);
  });

  it('generates keys whose text forms have the fixed shape', () => {
    for (let i = 0; i < 20; i++) {
      const key = generateRecoveryKey();
      expect(key.raw).toHaveLength(32);
      expect(key.flat).toMatch(/^[A-Z2-7]{51}[AQ]$/);
      expect(key.formatted).toHaveLength(64);
      expect(key.formatted).toMatch(/^([A-Z2-7]{4}-){12}[A-Z2-7]{4}$/);
      expect(hex(decodeRecoveryKey(key.formatted))).toBe(hex(key.raw));
    }
  });

  it.each([
    { input: 'abcd-efgh', normalized: 'ABCDEFGH' },
    { input: ' ab cd\t-ef\ngh ', normalized: 'ABCDEFGH' },
    { input: '--a\u00a0b--', normalized: 'AB' },
  ])('normalises $input', ({ input, normalized }) => {
    expect(normalizeRecoveryKey(input)).toBe(normalized);
  });

  it('parses the formatted text in lower case and with spaces', () => {
    const key = recoveryKeyFromBytes(fromHex(textVectors[0]!.raw));
    const typed = key.formatted.toLowerCase().replace(/-/g, ' - ');
    expect(hex(decodeRecoveryKey(typed))).toBe(textVectors[0]!.raw);
  });

  it.each([
    { last: 'A', equivalents: 'BCDEFGHIJKLMNOP', vector: textVectors[0]! },
    { last: 'Q', equivalents: 'RSTUVWXYZ234567', vector: textVectors[1]! },
  ])('ignores the four spare bits of a final "$last"', ({ last, equivalents, vector }) => {
    expect(vector.flat.endsWith(last)).toBe(true);
    for (const char of equivalents) {
      expect(hex(decodeRecoveryKey(vector.flat.slice(0, 51) + char))).toBe(vector.raw);
    }
  });

  it.each([
    { name: '51 characters', text: 'A'.repeat(51), message: 'recovery key 52 base32 karakter olmalı (alınan: 51)' },
    { name: '53 characters', text: 'A'.repeat(53), message: 'recovery key 52 base32 karakter olmalı (alınan: 53)' },
    { name: 'empty text', text: ' - ', message: 'recovery key 52 base32 karakter olmalı (alınan: 0)' },
    { name: 'a "1"', text: 'A'.repeat(10) + '1' + 'A'.repeat(41), message: 'geçersiz base32 karakter: "1"' },
    { name: 'an "8"', text: 'A'.repeat(51) + '8', message: 'geçersiz base32 karakter: "8"' },
    { name: 'a "0"', text: '0' + 'A'.repeat(51), message: 'geçersiz base32 karakter: "0"' },
  ])('refuses $name', ({ text, message }) => {
    expect(() => decodeRecoveryKey(text)).toThrow(new Error(message));
  });
});

describe('sealed recovery key', () => {
  it('round-trips as 61 bytes, with a fresh IV every time', async () => {
    const a = await sealRecoveryKey({ masterKey, recoveryKey });
    const b = await sealRecoveryKey({ masterKey, recoveryKey });
    expect(a).toHaveLength(61);
    expect(a[0]).toBe(1);
    expect(hex(a)).not.toBe(hex(b));
    expect(hex(await unsealRecoveryKey({ masterKey, sealed: a }))).toBe(hex(recoveryKey));
    expect(hex(await unsealRecoveryKey({ masterKey, sealed: b }))).toBe(hex(recoveryKey));
  });

  it('fails authentication when any bit after the version byte is flipped', async () => {
    const sealed = await sealRecoveryKey({ masterKey, recoveryKey });
    for (let byte = 1; byte < 61; byte++) {
      for (let bit = 0; bit < 8; bit++) {
        const tampered = sealed.slice();
        tampered[byte]! ^= 1 << bit;
        await expect(unsealRecoveryKey({ masterKey, sealed: tampered }), `byte ${byte} bit ${bit}`).rejects.toMatchObject({
          name: 'OperationError',
        });
      }
    }
  });

  // A wrong key as well: these must be refused on their shape, before decryption is tried.
  it.each([
    { name: 'version byte 2', make: (s: Uint8Array) => Uint8Array.of(2, ...s.subarray(1)), message: 'unsealRecoveryKey: desteklenmeyen versiyon 2' },
    { name: 'version byte 0', make: (s: Uint8Array) => Uint8Array.of(0, ...s.subarray(1)), message: 'unsealRecoveryKey: desteklenmeyen versiyon 0' },
    { name: '60 bytes', make: (s: Uint8Array) => s.subarray(0, 60), message: 'unsealRecoveryKey: sealed payload 61 byte olmalı (alınan: 60)' },
    { name: '62 bytes', make: (s: Uint8Array) => Uint8Array.of(...s, 0), message: 'unsealRecoveryKey: sealed payload 61 byte olmalı (alınan: 62)' },
    { name: 'nothing', make: () => undefined, message: 'unsealRecoveryKey: sealed payload 61 byte olmalı (alınan: yok)' },
  ])('refuses $name by its shape', async ({ make, message }) => {
    const sealed = await sealRecoveryKey({ masterKey, recoveryKey });
    const wrongKey = new Uint8Array(32);
    await expect(unsealRecoveryKey({ masterKey: wrongKey, sealed: make(sealed) as Uint8Array })).rejects.toThrow(new Error(message));
  });

  it('refuses to seal a recovery key that is not 32 bytes', async () => {
    for (const length of [0, 31, 33]) {
      await expect(sealRecoveryKey({ masterKey, recoveryKey: new Uint8Array(length) })).rejects.toThrow(
        new Error('sealRecoveryKey: recovery key 32 byte olmalı'),
      );
    }
  });

  it('tells a wrong master password apart only at the authentication step', async () => {
    const salt = new TextEncoder().encode('velmora-salt-16b');
    const params = { algorithm: 'argon2id' as const, m: 64, t: 1, p: 1, version: 1 };
    const right = await deriveMasterKey({ password: 'doğru parola 123', salt, params });
    const wrong = await deriveMasterKey({ password: 'yanlış parola 123', salt, params });
    const sealed = await sealRecoveryKey({ masterKey: right.masterKey, recoveryKey });
    await expect(unsealRecoveryKey({ masterKey: wrong.masterKey, sealed })).rejects.toMatchObject({ name: 'OperationError' });
    expect(hex(await unsealRecoveryKey({ masterKey: right.masterKey, sealed }))).toBe(hex(recoveryKey));
  });
});
