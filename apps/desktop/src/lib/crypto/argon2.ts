import type { KdfParams } from '@velmora/shared';
import {
  deriveMasterKey,
  generateMasterKeySalt,
  DEFAULT_MASTER_KDF_PARAMS,
  type MasterKdfParams,
} from '@velmora/crypto/master-key.browser';
import { generateRecoveryKey, type RecoveryKey } from '@velmora/crypto/recovery-key.browser';

export interface DeriveDesktopMasterKeyInput {
  password: string;
  /** The account's salt from the service; without one a fresh salt is generated. */
  salt?: Uint8Array;
  /**
   * The account's validated parameter record from the service. The key must be derived
   * with the parameters the account was created with, or a correct password would never
   * unlock it; the built-in defaults apply only to a fresh salt made here.
   */
  params?: Readonly<KdfParams>;
  /** Fraction done, 0 to 1. */
  onProgress?: (fraction: number) => void;
}

export interface DeriveDesktopMasterKeyOutput {
  masterKey: Uint8Array;
  params: Readonly<MasterKdfParams>;
  salt: Uint8Array;
  isNewSalt: boolean;
}

export async function deriveDesktopMasterKey(input: DeriveDesktopMasterKeyInput): Promise<DeriveDesktopMasterKeyOutput> {
  const isNewSalt = input.salt === undefined;
  const salt = input.salt ?? generateMasterKeySalt();
  const { masterKey, params } = await deriveMasterKey({
    password: input.password,
    salt,
    params: input.params ?? DEFAULT_MASTER_KDF_PARAMS,
    onProgress: input.onProgress,
  });
  return { masterKey, params, salt, isNewSalt };
}

export function generateDesktopRecoveryKey(): RecoveryKey {
  return generateRecoveryKey();
}
