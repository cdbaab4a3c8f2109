import { createCipheriv, createDecipheriv, randomBytes as nodeRandomBytes } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { sealAesGcm, unsealAesGcm } from '../src/aead.browser';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const key = Uint8Array.from({ length: 32 }, (_, i) => 0xa0 + i);
const fixedIv = Uint8Array.from(Buffer.from('000102030405060708090a0b', 'hex'));

/** The sealed layout built with node's own AES-GCM: [01][IV][tag][ciphertext]. */
function nodeSeal(k: Uint8Array, iv: Uint8Array, plaintext: Uint8Array): Uint8Array {
  const cipher = createCipheriv('aes-256-gcm', k, iv);
  const ciphertext = Buffer.concat([cipher.update(plaintext), cipher.final()]);
  return Uint8Array.from(Buffer.concat([Buffer.from([1]), iv, cipher.getAuthTag(), ciphertext]));
}

function withFixedIv() {
  vi.spyOn(globalThis.crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
    (array as unknown as Uint8Array).set(fixedIv);
    return array;
  });
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('sealAesGcm / unsealAesGcm', () => {
  it('lays out version, IV, tag, ciphertext exactly like an independent AES-GCM', async () => {
    withFixedIv();
    const sealed = await sealAesGcm({ key, plaintext: new TextEncoder().encode('velmora') });
    expect(hex(sealed)).toBe('01' + '000102030405060708090a0b' + 'f39d8d2638cc4e9b24ecf8402f31f3fe' + '4889a51a9260db');
  });

  it.each([0, 1, 16, 32, 1000])('agrees with node:crypto both ways for %i plaintext bytes', async (length) => {
    const plaintext = Uint8Array.from(nodeRandomBytes(length));
    const expected = nodeSeal(key, fixedIv, plaintext);
    withFixedIv();
    const sealed = await sealAesGcm({ key, plaintext });
    vi.restoreAllMocks();
    expect(hex(sealed)).toBe(hex(expected));
    expect(sealed).toHaveLength(29 + length);
    expect(hex(await unsealAesGcm({ key, sealed: expected }))).toBe(hex(plaintext));

    // And node opens ours, reading the tag from in front of the ciphertext.
    const decipher = createDecipheriv('aes-256-gcm', key, sealed.subarray(1, 13));
    decipher.setAuthTag(sealed.subarray(13, 29));
    expect(hex(Buffer.concat([decipher.update(sealed.subarray(29)), decipher.final()]))).toBe(hex(plaintext));
  });

  it('uses a fresh IV for every seal', async () => {
    const plaintext = new Uint8Array(32).fill(7);
    const a = await sealAesGcm({ key, plaintext });
    const b = await sealAesGcm({ key, plaintext });
    expect(hex(a.subarray(1, 13))).not.toBe(hex(b.subarray(1, 13)));
    expect(hex(await unsealAesGcm({ key, sealed: a }))).toBe(hex(plaintext));
    expect(hex(await unsealAesGcm({ key, sealed: b }))).toBe(hex(plaintext));
  });

  it('fails authentication under another key', async () => {
    const sealed = await sealAesGcm({ key, plaintext: new Uint8Array(5) });
    const otherKey = key.slice();
    otherKey[31]! ^= 1;
    await expect(unsealAesGcm({ key: otherKey, sealed })).rejects.toMatchObject({ name: 'OperationError' });
  });

  it.each([
    { name: '31-byte key', k: new Uint8Array(31) },
    { name: '33-byte key', k: new Uint8Array(33) },
    { name: 'missing key', k: undefined },
    { name: 'plain array', k: Array.from(key) },
  ])('refuses a $name on both sides', async ({ k }) => {
    const message = 'AES-256-GCM key 32 byte Uint8Array olmalı';
    await expect(sealAesGcm({ key: k as Uint8Array, plaintext: new Uint8Array(1) })).rejects.toThrow(new Error(message));
    await expect(unsealAesGcm({ key: k as Uint8Array, sealed: new Uint8Array(40) })).rejects.toThrow(new Error(message));
  });

  it.each([
    { name: '28 bytes', sealed: Uint8Array.of(1, ...new Uint8Array(27)), message: 'unsealAesGcm: sealed payload çok kısa' },
    { name: 'empty', sealed: new Uint8Array(0), message: 'unsealAesGcm: sealed payload çok kısa' },
    { name: 'version 2', sealed: Uint8Array.of(2, ...new Uint8Array(40)), message: 'unsealAesGcm: desteklenmeyen versiyon 2' },
    { name: 'version 0', sealed: new Uint8Array(29), message: 'unsealAesGcm: desteklenmeyen versiyon 0' },
  ])('refuses a malformed payload ($name) before decrypting', async ({ sealed, message }) => {
    const decrypt = vi.spyOn(globalThis.crypto.subtle, 'decrypt');
    await expect(unsealAesGcm({ key, sealed })).rejects.toThrow(new Error(message));
    expect(decrypt).not.toHaveBeenCalled();
  });
});
