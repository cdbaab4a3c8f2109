// Update-signing keys and signatures in the minisign format, with Node's Ed25519.
//
// Public key: Base64 of "Ed" + key id (8 bytes) + the raw Ed25519 key (32 bytes), one line.
// Signature file, four lines:
//   untrusted comment: <free text>
//   Base64 of "ED" + key id + Ed25519 signature of the file's BLAKE2b-512 digest
//   trusted comment: <text>
//   Base64 of the Ed25519 signature of (the file's signature + the trusted comment's text)
// The secret key is kept as a PKCS#8 PEM file; its key id is derived from the public key.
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

export function signFile(
  key: SigningKey,
  file: Buffer,
  trustedComment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:velmora-desktop`,
): string {
  if (/[\r\n]/.test(trustedComment)) throw new Error('the trusted comment must be one line');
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
