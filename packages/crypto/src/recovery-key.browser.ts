import { sealAesGcm, unsealAesGcm, SEALED_FORMAT_VERSION, SEALED_HEADER_BYTES } from './aead.browser';
import { describeLength, isBytes, randomBytes, wipeBytes } from './bytes';

export const RECOVERY_KEY_BYTES = 32;
export const SEALED_RECOVERY_KEY_BYTES = SEALED_HEADER_BYTES + RECOVERY_KEY_BYTES;
export const RECOVERY_KEY_FLAT_LENGTH = 52;
export const RECOVERY_KEY_GROUP_LENGTH = 4;

const BASE32_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

export interface RecoveryKey {
  /** 13 groups of 4 characters joined by "-": the form shown to the user. */
  formatted: string;
  /** 52 base32 characters, no padding. */
  flat: string;
  raw: Uint8Array;
}

function base32Encode(bytes: Uint8Array): string {
  let out = '';
  let buffer = 0;
  let bits = 0;
  for (const byte of bytes) {
    buffer = ((buffer << 8) | byte) & 0xffff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += BASE32_ALPHABET[(buffer >> bits) & 31];
    }
  }
  // 256 bits leave one bit over: it becomes the high bit of a last, zero-filled character.
  if (bits > 0) out += BASE32_ALPHABET[(buffer << (5 - bits)) & 31];
  return out;
}

/** Builds the text forms of a recovery key from its 32 bytes (kept, not copied). */
export function recoveryKeyFromBytes(raw: Uint8Array): RecoveryKey {
  const flat = base32Encode(raw);
  const groups: string[] = [];
  for (let i = 0; i < flat.length; i += RECOVERY_KEY_GROUP_LENGTH) groups.push(flat.slice(i, i + RECOVERY_KEY_GROUP_LENGTH));
  return { formatted: groups.join('-'), flat, raw };
}

export function generateRecoveryKey(): RecoveryKey {
  return recoveryKeyFromBytes(randomBytes(RECOVERY_KEY_BYTES));
}

export interface SealRecoveryKeyInput {
  masterKey: Uint8Array;
  recoveryKey: Uint8Array;
}

export interface UnsealRecoveryKeyInput {
  masterKey: Uint8Array;
  sealed: Uint8Array;
}

export async function sealRecoveryKey({ masterKey, recoveryKey }: SealRecoveryKeyInput): Promise<Uint8Array> {
  if (!isBytes(recoveryKey) || recoveryKey.length !== RECOVERY_KEY_BYTES) {
    throw new Error('sealRecoveryKey: recovery key 32 byte olmalı');
  }
  return sealAesGcm({ key: masterKey, plaintext: recoveryKey });
}

export async function unsealRecoveryKey({ masterKey, sealed }: UnsealRecoveryKeyInput): Promise<Uint8Array> {
  if (!isBytes(sealed) || sealed.length !== SEALED_RECOVERY_KEY_BYTES) {
    throw new Error(`unsealRecoveryKey: sealed payload 61 byte olmalı (alınan: ${describeLength(sealed)})`);
  }
  if (sealed[0] !== SEALED_FORMAT_VERSION) {
    throw new Error(`unsealRecoveryKey: desteklenmeyen versiyon ${sealed[0]}`);
  }
  const plaintext = await unsealAesGcm({ key: masterKey, sealed });
  if (plaintext.length !== RECOVERY_KEY_BYTES) {
    const got = plaintext.length;
    wipeBytes(plaintext);
    throw new Error(`unsealRecoveryKey: beklenmeyen plaintext uzunluk ${got}`);
  }
  return plaintext;
}

export function normalizeRecoveryKey(text: string): string {
  return text.replace(/[\s-]+/g, '').toUpperCase();
}

export function decodeRecoveryKey(text: string): Uint8Array {
  const flat = normalizeRecoveryKey(text);
  if (flat.length !== RECOVERY_KEY_FLAT_LENGTH) {
    throw new Error(`recovery key 52 base32 karakter olmalı (alınan: ${flat.length})`);
  }
  const out = new Uint8Array(RECOVERY_KEY_BYTES);
  let buffer = 0;
  let bits = 0;
  let index = 0;
  for (const char of flat) {
    const value = BASE32_ALPHABET.indexOf(char);
    if (value < 0) throw new Error(`geçersiz base32 karakter: "${char}"`);
    buffer = ((buffer << 5) | value) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      // The last character's four low bits fall past byte 32 and are ignored.
      if (index < RECOVERY_KEY_BYTES) out[index++] = (buffer >> bits) & 0xff;
    }
  }
  return out;
}
