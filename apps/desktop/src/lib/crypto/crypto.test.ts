import { describe, expect, it } from 'vitest';
import { deriveDesktopKopiaRepoPassword, deriveDesktopMasterKey, generateDesktopRecoveryKey, sealRecoveryKeyForUpload, unsealRecoveryKeyFromServer } from '.';

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const salt = new TextEncoder().encode('velmora-salt-16b');
// Reference key for this password and salt at m=64 KiB, t=3, p=1 (Debian argon2 command).
const serviceParams = { algorithm: 'argon2id' as const, m: 64, t: 3, p: 1, version: 1 };
const referenceKey = '2aa42bfcdddb048349073a4250cec182f4bfd5fcbbaf0f6c80632dce5aa5e33e';

describe('deriveDesktopMasterKey', () => {
  it("derives with the account's own parameters and salt", async () => {
    const progress: number[] = [];
    const out = await deriveDesktopMasterKey({ password: 'correct horse battery', salt, params: serviceParams, onProgress: (f) => progress.push(f) });
    expect(hex(out.masterKey)).toBe(referenceKey);
    expect(out.params).toBe(serviceParams);
    expect(out.salt).toBe(salt);
    expect(out.isNewSalt).toBe(false);
    expect(progress.at(-1)).toBe(1);
  });

  it('makes a fresh salt when none is given', async () => {
    const a = await deriveDesktopMasterKey({ password: 'correct horse battery', params: serviceParams });
    const b = await deriveDesktopMasterKey({ password: 'correct horse battery', params: serviceParams });
    expect(a.isNewSalt).toBe(true);
    expect(a.salt).toHaveLength(16);
    expect(hex(a.salt)).not.toBe(hex(b.salt));
    expect(hex(a.masterKey)).not.toBe(hex(b.masterKey));
  });

  it('passes the Turkish error through', async () => {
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
  it('derives the known repository password', () => {
    const masterKey = Uint8Array.from({ length: 32 }, (_, i) => i);
    expect(deriveDesktopKopiaRepoPassword(masterKey)).toBe('c9AuSuT2uOA9pyBOREo_wgD2RErFTdIxjGlb-9WWpM4');
  });
});
