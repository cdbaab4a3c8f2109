// The master-key derivation's parameter record, its checks and the small steps around the
// hashing itself, shared by the derivation on the page and the one in a worker.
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

/**
 * Refuses what no derivation may start with; the same checks run before a derivation is
 * handed to a worker, so both paths fail alike and before any work.
 */
export function checkDeriveMasterKeyInput(input: DeriveMasterKeyInput): Readonly<MasterKdfParams> {
  const { password, salt } = input;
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
  return params;
}

/** The password enters exactly as typed: UTF-8, no trimming, no normalisation. */
export function encodeMasterPassword(password: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(password);
}

/** Wraps the caller's progress callback so that the last call is always 1, and only once. */
export function progressReporter(onProgress: ((fraction: number) => void) | undefined) {
  let last = -1;
  return {
    report: onProgress
      ? (fraction: number) => {
          last = fraction;
          onProgress(fraction);
        }
      : undefined,
    finish: () => {
      if (onProgress && last !== 1) {
        last = 1;
        onProgress(1);
      }
    },
  };
}

/** Argon2id options of one derivation with the record's parameters. */
export function argon2Options(params: Readonly<MasterKdfParams>) {
  return { t: params.t, m: params.m, p: params.p, version: ARGON2_VERSION, dkLen: MASTER_KEY_LENGTH };
}

/** Checks the length of a derived key; a wrong one is wiped before the error is raised. */
export function checkMasterKeyLength(masterKey: Uint8Array): Uint8Array {
  if (masterKey.length !== MASTER_KEY_LENGTH) {
    const got = masterKey.length;
    wipeBytes(masterKey);
    throw new Error(`deriveMasterKey: beklenen 32 byte, alınan ${got}`);
  }
  return masterKey;
}
