import { argon2idAsync } from '@noble/hashes/argon2.js';
import { describeLength, isBytes, randomBytes, wipeBytes } from './bytes';

/**
 * Argon2id parameter record, in the form the service stores per account. `version` is the
 * record's own format number, not the Argon2 version (always 0x13).
 */
export interface MasterKdfParams {
  algorithm: 'argon2id';
  /** memory in KiB */
  m: number;
  /** passes */
  t: number;
  /** lanes */
  p: number;
  version: number;
}

export const DEFAULT_MASTER_KDF_PARAMS: Readonly<MasterKdfParams> = Object.freeze({
  algorithm: 'argon2id',
  m: 65536,
  t: 3,
  p: 1,
  version: 1,
});

export const MASTER_KEY_SALT_BYTES = 16;
export const MASTER_KEY_LENGTH = 32;
/** Longest stretch of derivation work between two hand-backs to the event loop. */
export const DEFAULT_ASYNC_TICK_MS = 250;

const ARGON2_VERSION = 0x13;

export interface DeriveMasterKeyInput {
  password: string;
  salt: Uint8Array;
  params?: Readonly<MasterKdfParams>;
  asyncTick?: number;
  /** Fraction of the blocks processed, 0 to 1; the last call is always 1. */
  onProgress?: (fraction: number) => void;
}

export interface DeriveMasterKeyOutput {
  masterKey: Uint8Array;
  params: Readonly<MasterKdfParams>;
  salt: Uint8Array;
}

export function generateMasterKeySalt(): Uint8Array {
  return randomBytes(MASTER_KEY_SALT_BYTES);
}

export async function deriveMasterKey(input: DeriveMasterKeyInput): Promise<DeriveMasterKeyOutput> {
  const { password, salt, onProgress } = input;
  const params = input.params ?? DEFAULT_MASTER_KDF_PARAMS;

  if (typeof password !== 'string' || password.length === 0) {
    throw new Error('deriveMasterKey: parola boş olamaz');
  }
  if (!isBytes(salt) || salt.length !== MASTER_KEY_SALT_BYTES) {
    throw new Error(`deriveMasterKey: salt tam 16 byte Uint8Array olmalı (verilen: ${describeLength(salt)})`);
  }
  const algorithm: unknown = (params as { algorithm?: unknown }).algorithm;
  if (algorithm !== undefined && algorithm !== 'argon2id') {
    throw new Error(`deriveMasterKey: desteklenmeyen algoritma "${String(algorithm)}"`);
  }

  // The text goes in exactly as typed: UTF-8, no trimming, no normalisation.
  const passwordBytes = new TextEncoder().encode(password);
  let lastReported = -1;
  const report = onProgress
    ? (fraction: number) => {
        lastReported = fraction;
        onProgress(fraction);
      }
    : undefined;
  let masterKey: Uint8Array;
  try {
    masterKey = await argon2idAsync(passwordBytes, salt, {
      t: params.t,
      m: params.m,
      p: params.p,
      version: ARGON2_VERSION,
      dkLen: MASTER_KEY_LENGTH,
      asyncTick: input.asyncTick ?? DEFAULT_ASYNC_TICK_MS,
      onProgress: report,
    });
  } finally {
    wipeBytes(passwordBytes);
  }

  if (masterKey.length !== MASTER_KEY_LENGTH) {
    const got = masterKey.length;
    wipeBytes(masterKey);
    throw new Error(`deriveMasterKey: beklenen 32 byte, alınan ${got}`);
  }
  if (report && lastReported !== 1) report(1);
  return { masterKey, params, salt };
}
