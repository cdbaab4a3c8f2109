/**
 * The local repository's password; depends only on the master key. The hashing code loads on
 * first use, so it stays out of the script that paints the sign-in screen.
 */
export async function deriveDesktopKopiaRepoPassword(masterKey: Uint8Array): Promise<string> {
  const { deriveKopiaRepoPassword } = await import('@velmora/crypto/kopia-key');
  return deriveKopiaRepoPassword(masterKey);
}
