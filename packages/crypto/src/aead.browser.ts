import { isBytes, randomBytes } from './bytes';

// Sealed layout, version 1: [version 1 byte][IV 12][GCM tag 16][ciphertext N].
// Web Crypto emits ciphertext||tag, so the tag is moved in front on seal and back on unseal;
// the service writes and reads the same order.
export const SEALED_FORMAT_VERSION = 0x01;
export const AES_GCM_KEY_BYTES = 32;
export const AES_GCM_IV_BYTES = 12;
export const AES_GCM_TAG_BYTES = 16;
export const SEALED_HEADER_BYTES = 1 + AES_GCM_IV_BYTES + AES_GCM_TAG_BYTES;

export interface SealAesGcmInput {
  key: Uint8Array;
  plaintext: Uint8Array;
}

export interface UnsealAesGcmInput {
  key: Uint8Array;
  sealed: Uint8Array;
}

function checkKey(key: unknown): asserts key is Uint8Array {
  if (!isBytes(key) || key.length !== AES_GCM_KEY_BYTES) {
    throw new Error('AES-256-GCM key 32 byte Uint8Array olmalı');
  }
}

function importKey(key: Uint8Array): Promise<CryptoKey> {
  // Hand Web Crypto its own copy; the imported key cannot be exported again.
  return globalThis.crypto.subtle.importKey('raw', new Uint8Array(key), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

export async function sealAesGcm({ key, plaintext }: SealAesGcmInput): Promise<Uint8Array> {
  checkKey(key);
  const iv = randomBytes(AES_GCM_IV_BYTES);
  const cryptoKey = await importKey(key);
  const output = new Uint8Array(
    await globalThis.crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: AES_GCM_TAG_BYTES * 8 }, cryptoKey, new Uint8Array(plaintext)),
  );
  if (output.length < AES_GCM_TAG_BYTES) {
    throw new Error('sealAesGcm: WebCrypto çıktısı beklenenden kısa');
  }
  const ciphertextLength = output.length - AES_GCM_TAG_BYTES;
  const sealed = new Uint8Array(SEALED_HEADER_BYTES + ciphertextLength);
  sealed[0] = SEALED_FORMAT_VERSION;
  sealed.set(iv, 1);
  sealed.set(output.subarray(ciphertextLength), 1 + AES_GCM_IV_BYTES);
  sealed.set(output.subarray(0, ciphertextLength), SEALED_HEADER_BYTES);
  return sealed;
}

export async function unsealAesGcm({ key, sealed }: UnsealAesGcmInput): Promise<Uint8Array> {
  checkKey(key);
  if (!isBytes(sealed) || sealed.length < SEALED_HEADER_BYTES) {
    throw new Error('unsealAesGcm: sealed payload çok kısa');
  }
  if (sealed[0] !== SEALED_FORMAT_VERSION) {
    throw new Error(`unsealAesGcm: desteklenmeyen versiyon ${sealed[0]}`);
  }
  const iv = sealed.slice(1, 1 + AES_GCM_IV_BYTES);
  const tag = sealed.subarray(1 + AES_GCM_IV_BYTES, SEALED_HEADER_BYTES);
  const ciphertext = sealed.subarray(SEALED_HEADER_BYTES);
  const joined = new Uint8Array(ciphertext.length + AES_GCM_TAG_BYTES);
  joined.set(ciphertext, 0);
  joined.set(tag, ciphertext.length);
  const cryptoKey = await importKey(key);
  // A wrong key or any altered byte surfaces as Web Crypto's own authentication error.
  const plaintext = await globalThis.crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: AES_GCM_TAG_BYTES * 8 }, cryptoKey, joined);
  return new Uint8Array(plaintext);
}
