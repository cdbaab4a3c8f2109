import { hkdfSync } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { deriveKopiaRepoPassword, hkdfSha256, KOPIA_REPO_PASSWORD_INFO } from '../src/kopia-key';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const fromHex = (text: string) => Uint8Array.from(Buffer.from(text, 'hex'));

// RFC 5869, appendix A, test cases 1 to 3 (SHA-256).
const rfc5869 = [
  {
    ikm: '0b'.repeat(22),
    salt: '000102030405060708090a0b0c',
    info: 'f0f1f2f3f4f5f6f7f8f9',
    length: 42,
    okm: '3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865',
  },
  {
    ikm: Array.from({ length: 80 }, (_, i) => i.toString(16).padStart(2, '0')).join(''),
    salt: Array.from({ length: 80 }, (_, i) => (0x60 + i).toString(16).padStart(2, '0')).join(''),
    info: Array.from({ length: 80 }, (_, i) => (0xb0 + i).toString(16).padStart(2, '0')).join(''),
    length: 82,
    okm:
      'b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09' +
      'da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87',
  },
  {
    ikm: '0b'.repeat(22),
    salt: '',
    info: '',
    length: 42,
    okm: '8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8',
  },
];

// Passwords for our label, computed with Python's hmac/hashlib (extract + expand by hand).
const passwordVectors = [
  { masterKey: '000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f', password: 'c9AuSuT2uOA9pyBOREo_wgD2RErFTdIxjGlb-9WWpM4' },
  { masterKey: 'ff'.repeat(32), password: 'xV3pyj3p2j4lVog2iVwt86aUbb27iJ8X8fRHAIrTOqE' },
  { masterKey: '5bd20b1429301ffece1e15fb102ca635b14879d48431cd5aaa497b7491711545', password: 'Y6C1YQxXI5OVkLeQSGavKfwSIGIJChfc3vdWfoqnZ6k' },
];

describe('hkdfSha256', () => {
  it.each(rfc5869)('matches RFC 5869 ($length bytes)', ({ ikm, salt, info, length, okm }) => {
    expect(hex(hkdfSha256(fromHex(ikm), fromHex(salt), fromHex(info), length))).toBe(okm);
  });
});

describe('deriveKopiaRepoPassword', () => {
  it('uses a fixed 22-character ASCII label', () => {
    expect(KOPIA_REPO_PASSWORD_INFO).toMatch(/^[\x20-\x7e]{22}$/);
  });

  it.each(passwordVectors)('gives the known password for $masterKey', ({ masterKey, password }) => {
    const key = fromHex(masterKey);
    expect(deriveKopiaRepoPassword(key)).toBe(password);
    const viaNode = Buffer.from(hkdfSync('sha256', key, new Uint8Array(0), KOPIA_REPO_PASSWORD_INFO, 32)).toString('base64url');
    expect(deriveKopiaRepoPassword(key)).toBe(viaNode);
  });

  it('always gives 43 base64url characters, the same for the same key', () => {
    for (let i = 0; i < 50; i++) {
      const key = globalThis.crypto.getRandomValues(new Uint8Array(32));
      const password = deriveKopiaRepoPassword(key);
      expect(password).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(deriveKopiaRepoPassword(key.slice())).toBe(password);
    }
  });

  it.each([
    { key: new Uint8Array(31), n: '31' },
    { key: new Uint8Array(33), n: '33' },
    { key: undefined, n: 'yok' },
  ])('refuses a master key of length $n', ({ key, n }) => {
    expect(() => deriveKopiaRepoPassword(key as Uint8Array)).toThrow(
      new Error(`deriveKopiaRepoPassword: masterKey 32 byte Uint8Array olmalı (verilen: ${n})`),
    );
  });
});
