import { deriveKopiaRepoPassword } from '@velmora/crypto/kopia-key';

/** The local repository's password; depends only on the master key. */
export function deriveDesktopKopiaRepoPassword(masterKey: Uint8Array): string {
  return deriveKopiaRepoPassword(masterKey);
}
