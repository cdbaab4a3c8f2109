// Update-signing keys and signatures in the minisign format, with Node's Ed25519.
//
// Public key: Base64 of "Ed" + key id (8 bytes) + the raw Ed25519 key (32 bytes), one line.
// Signature file, four lines:
//   untrusted comment: <free text>
//   Base64 of "ED" + key id + Ed25519 signature of the file's BLAKE2b-512 digest
//   trusted comment: <text>
//   Base64 of the Ed25519 signature of (the file's signature + the trusted comment's text)
// The secret key is kept as a PKCS#8 PEM file; its key id is derived from the public key.
//
// The trusted comment names the release, in the one form the program reads:
//   version=<semantic version> platform=linux arch=<architecture, e.g. x86_64>
// The program installs a file only when these are the offered version (newer than its own),
// its platform and its architecture. The minisign tool writes the same with
//   minisign -S -s <key> -m <file> -t "version=0.2.0 platform=linux arch=x86_64"
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync, sign, type KeyObject } from 'node:crypto';

export type SigningKey = { privateKey: KeyObject; keyId: Buffer; rawPublicKey: Buffer };

function rawPublicKeyOf(privateKey: KeyObject): Buffer {
  const jwk = createPublicKey(privateKey).export({ format: 'jwk' });
  return Buffer.from(jwk.x!, 'base64url');
}

function fromPrivateKey(privateKey: KeyObject): SigningKey {
  if (privateKey.asymmetricKeyType !== 'ed25519') throw new Error('not an Ed25519 key');
  const rawPublicKey = rawPublicKeyOf(privateKey);
  const keyId = createHash('blake2b512').update(rawPublicKey).digest().subarray(0, 8);
  return { privateKey, keyId, rawPublicKey };
}

export function generateSigningKey(): SigningKey {
  return fromPrivateKey(generateKeyPairSync('ed25519').privateKey);
}

export function signingKeyFromPem(pem: string): SigningKey {
  return fromPrivateKey(createPrivateKey(pem));
}

export function secretKeyPem(key: SigningKey): string {
  return key.privateKey.export({ format: 'pem', type: 'pkcs8' }).toString();
}

/** The public key as the program's build setting takes it. */
export function publicKeyLine(key: SigningKey): string {
  return Buffer.concat([Buffer.from('Ed'), key.keyId, key.rawPublicKey]).toString('base64');
}

/** The text of a minisign public key file. */
export function publicKeyFile(key: SigningKey): string {
  return `untrusted comment: Velmora update-signing public key ${key.keyId.toString('hex').toUpperCase()}\n${publicKeyLine(key)}\n`;
}

/** The architecture names of the update endpoint, for Node's names of the build machine's. */
const ARCH_NAMES: Record<string, string> = { x64: 'x86_64', arm64: 'aarch64', arm: 'armv7', ia32: 'i686', riscv64: 'riscv64' };

/** This machine's architecture as the program names it. */
export function thisArch(): string {
  return ARCH_NAMES[process.arch] ?? process.arch;
}

export type Release = { version: string; platform?: string; arch?: string };

/** The trusted comment of a release. */
export function releaseComment({ version, platform = 'linux', arch = thisArch() }: Release): string {
  for (const [name, value] of Object.entries({ version, platform, arch })) {
    if (!/^[0-9A-Za-z.+_-]+$/.test(value)) throw new Error(`the release's ${name} must be one word, not "${value}"`);
  }
  return `version=${version} platform=${platform} arch=${arch}`;
}

/** Signs `file` as `release`. */
export function signFile(key: SigningKey, file: Buffer, release: Release): string {
  const trustedComment = releaseComment(release);
  const digest = createHash('blake2b512').update(file).digest();
  const signature = sign(null, digest, key.privateKey);
  const globalSignature = sign(null, Buffer.concat([signature, Buffer.from(trustedComment, 'utf8')]), key.privateKey);
  return [
    `untrusted comment: signature from Velmora update-signing key ${key.keyId.toString('hex').toUpperCase()}`,
    Buffer.concat([Buffer.from('ED'), key.keyId, signature]).toString('base64'),
    `trusted comment: ${trustedComment}`,
    globalSignature.toString('base64'),
    '',
  ].join('\n');
}
