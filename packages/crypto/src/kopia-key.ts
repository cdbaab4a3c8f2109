import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToBase64Url, describeLength, isBytes, wipeBytes } from './bytes';

/**
 * HKDF info label of the repository password. Changing it changes every repository
 * password and locks users out of their existing repositories.
 */
export const KOPIA_REPO_PASSWORD_INFO = 'kopia-repo-password-v1';
export const KOPIA_REPO_PASSWORD_KEY_BYTES = 32;

export function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Uint8Array {
  return hkdf(sha256, ikm, salt, info, length);
}

/** The local repository's password: base64url (43 characters) of HKDF-SHA256(master key). */
export function deriveKopiaRepoPassword(masterKey: Uint8Array): string {
  if (!isBytes(masterKey) || masterKey.length !== 32) {
    throw new Error(`deriveKopiaRepoPassword: masterKey 32 byte Uint8Array olmalı (verilen: ${describeLength(masterKey)})`);
  }
  const okm = hkdfSha256(masterKey, new Uint8Array(0), new TextEncoder().encode(KOPIA_REPO_PASSWORD_INFO), KOPIA_REPO_PASSWORD_KEY_BYTES);
  try {
    return bytesToBase64Url(okm);
  } finally {
    wipeBytes(okm);
  }
}
