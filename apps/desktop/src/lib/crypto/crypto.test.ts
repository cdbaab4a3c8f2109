import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as masterKeyModule from '@velmora/crypto/master-key.browser';
import type { DeriveMasterKeyInput } from '@velmora/crypto/master-key.browser';
import { deriveDesktopKopiaRepoPassword, deriveDesktopMasterKey, generateDesktopRecoveryKey, sealRecoveryKeyForUpload, unsealRecoveryKeyFromServer } from '.';

vi.mock('@velmora/crypto/master-key.browser', async (orig) => {
  const real = await orig<typeof import('@velmora/crypto/master-key.browser')>();
  return { ...real, deriveMasterKey: vi.fn(real.deriveMasterKey) };
});

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const salt = new TextEncoder().encode('velmora-salt-16b');

/**
 * Stands in for the 64 MiB derivation: a key that depends on the password, the salt and every
 * cost parameter, so a parameter record that slipped through would change it.
 */
async function fakeDerive({ password, salt: s, params = masterKeyModule.DEFAULT_MASTER_KDF_PARAMS, onProgress }: DeriveMasterKeyInput) {
  onProgress?.(1);
  const text = new TextEncoder().encode(`${password}|${params.m}|${params.t}|${params.p}|`);
  const digest = await crypto.subtle.digest('SHA-256', new Uint8Array([...text, ...s]));
  return { masterKey: new Uint8Array(digest), params, salt: s };
}

const derive = vi.mocked(masterKeyModule.deriveMasterKey);
const realDerive = (await vi.importActual<typeof masterKeyModule>('@velmora/crypto/master-key.browser')).deriveMasterKey;
beforeEach(() => {
  derive.mockImplementation(fakeDerive);
});
afterEach(() => {
  derive.mockClear();
});

describe('deriveDesktopMasterKey', () => {
  it("a weak service record changes neither the key nor its cost", async () => {
    // m=8192, t=1 passes the record's own rules; applying it would make the key ~50 times cheaper.
    const weak = { algorithm: 'argon2id' as const, m: 8192, t: 1, p: 1, version: 1 };
    const progress: number[] = [];
    const plain = await deriveDesktopMasterKey({ password: 'correct horse battery', salt });
    const offered = { password: 'correct horse battery', salt, params: weak, onProgress: (f: number) => progress.push(f) };
    const out = await deriveDesktopMasterKey(offered);

    expect(hex(out.masterKey)).toBe(hex(plain.masterKey));
    for (const [input] of derive.mock.calls) {
      expect(input.params).toEqual({ algorithm: 'argon2id', m: 65536, t: 3, p: 1, version: 1 });
    }
    expect(out.params).toBe(masterKeyModule.DEFAULT_MASTER_KDF_PARAMS);
    expect(out.salt).toBe(salt);
    expect(out.isNewSalt).toBe(false);
    expect(progress.at(-1)).toBe(1);
  });

  it('makes a fresh salt when none is given', async () => {
    const a = await deriveDesktopMasterKey({ password: 'correct horse battery' });
    const b = await deriveDesktopMasterKey({ password: 'correct horse battery' });
    expect(a.isNewSalt).toBe(true);
    expect(a.salt).toHaveLength(16);
    expect(hex(a.salt)).not.toBe(hex(b.salt));
    expect(hex(a.masterKey)).not.toBe(hex(b.masterKey));
  });

  it('passes the Turkish error through', async () => {
    derive.mockImplementation(realDerive);
    await expect(deriveDesktopMasterKey({ password: '', salt })).rejects.toThrow('deriveMasterKey: parola boş olamaz');
  });
});

describe('recovery key upload', () => {
  const masterKey = Uint8Array.from({ length: 32 }, (_, i) => i);

  it('round-trips the sealed recovery key through 84 characters of base64', async () => {
    const recovery = generateDesktopRecoveryKey();
    const sealedB64 = await sealRecoveryKeyForUpload({ masterKey, recoveryKeyBytes: recovery.raw });
    expect(sealedB64).toMatch(/^[A-Za-z0-9+/]{82}==$/);
    const back = await unsealRecoveryKeyFromServer({ masterKey, sealedB64 });
    expect(hex(back)).toBe(hex(recovery.raw));
    // Forgiving decoding: white space and missing padding are accepted.
    const loose = sealedB64.slice(0, 40) + '\n ' + sealedB64.slice(40, 82);
    expect(hex(await unsealRecoveryKeyFromServer({ masterKey, sealedB64: loose }))).toBe(hex(recovery.raw));
  });

  it.each([
    { name: 'invalid base64', sealedB64: 'not*base64', error: { name: 'InvalidCharacterError' } },
    { name: 'wrong length', sealedB64: 'AQID', error: { message: 'unsealRecoveryKey: sealed payload 61 byte olmalı (alınan: 3)' } },
  ])('refuses $name', async ({ sealedB64, error }) => {
    await expect(unsealRecoveryKeyFromServer({ masterKey, sealedB64 })).rejects.toMatchObject(error);
  });

  it('fails authentication under another master key', async () => {
    const sealedB64 = await sealRecoveryKeyForUpload({ masterKey, recoveryKeyBytes: new Uint8Array(32) });
    await expect(unsealRecoveryKeyFromServer({ masterKey: new Uint8Array(32), sealedB64 })).rejects.toMatchObject({ name: 'OperationError' });
  });
});

describe('deriveDesktopKopiaRepoPassword', () => {
  it('derives the known repository password', async () => {
    const masterKey = Uint8Array.from({ length: 32 }, (_, i) => i);
    expect(await deriveDesktopKopiaRepoPassword(masterKey)).toBe('c9AuSuT2uOA9pyBOREo_wgD2RErFTdIxjGlb-9WWpM4');
  });
});
