import { base64ToBytes, bytesToBase64 } from '@velmora/crypto/bytes';
import { sealRecoveryKey, unsealRecoveryKey } from '@velmora/crypto/recovery-key.browser';

export interface SealRecoveryKeyForUploadInput {
  masterKey: Uint8Array;
  recoveryKeyBytes: Uint8Array;
}

export interface UnsealRecoveryKeyFromServerInput {
  masterKey: Uint8Array;
  sealedB64: string;
}

/** Seals the recovery key under the master key as the base64 text the service stores. */
export async function sealRecoveryKeyForUpload({ masterKey, recoveryKeyBytes }: SealRecoveryKeyForUploadInput): Promise<string> {
  return bytesToBase64(await sealRecoveryKey({ masterKey, recoveryKey: recoveryKeyBytes }));
}

/**
 * Opens the sealed recovery key the service returned. Any failure, a malformed text
 * included, means the master key does not open it.
 */
export async function unsealRecoveryKeyFromServer({ masterKey, sealedB64 }: UnsealRecoveryKeyFromServerInput): Promise<Uint8Array> {
  return unsealRecoveryKey({ masterKey, sealed: base64ToBytes(sealedB64) });
}
