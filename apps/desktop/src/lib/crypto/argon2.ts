import { deriveMasterKeyInWorker } from '@velmora/crypto/master-key-client.browser';
import {
  generateMasterKeySalt,
  DEFAULT_MASTER_KDF_PARAMS,
  type MasterKdfParams,
} from '@velmora/crypto/master-key-params';
import { generateRecoveryKey, type RecoveryKey } from '@velmora/crypto/recovery-key.browser';

export interface DeriveDesktopMasterKeyInput {
  password: string;
  /** The account's salt from the service; without one a fresh salt is generated. */
  salt?: Uint8Array;
  /** Fraction done, 0 to 1. */
  onProgress?: (fraction: number) => void;
}

export interface DeriveDesktopMasterKeyOutput {
  masterKey: Uint8Array;
  params: Readonly<MasterKdfParams>;
  salt: Uint8Array;
  isNewSalt: boolean;
}

/** A worker of its own for each derivation, loaded from the program's own documents. */
function startDerivationWorker(): Worker {
  return new Worker(new URL('./masterKey.worker.ts', import.meta.url), { type: 'module', name: 'master-key' });
}

/**
 * Every master key is derived with the built-in parameters. The service's record is never
 * applied: a service that handed out a cheaper record would make the sealed recovery key it
 * keeps cheaper to attack.
 */
export async function deriveDesktopMasterKey(input: DeriveDesktopMasterKeyInput): Promise<DeriveDesktopMasterKeyOutput> {
  const isNewSalt = input.salt === undefined;
  const salt = input.salt ?? generateMasterKeySalt();
  // Off the page's thread, so that the page keeps painting; on the page when no worker starts.
  const { masterKey, params } = await deriveMasterKeyInWorker(
    { password: input.password, salt, params: DEFAULT_MASTER_KDF_PARAMS, onProgress: input.onProgress },
    startDerivationWorker,
  );
  return { masterKey, params, salt, isNewSalt };
}

export function generateDesktopRecoveryKey(): RecoveryKey {
  return generateRecoveryKey();
}
