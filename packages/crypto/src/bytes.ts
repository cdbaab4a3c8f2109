// Byte helpers shared by the key operations: type checks that survive cross-realm
// arrays (test DOMs, workers), length descriptions for error texts, the random source
// and the RFC 4648 text encodings.

export function isBytes(value: unknown): value is Uint8Array {
  return (
    value instanceof Uint8Array ||
    (ArrayBuffer.isView(value) && value.constructor.name === 'Uint8Array' && 'BYTES_PER_ELEMENT' in value && value.BYTES_PER_ELEMENT === 1)
  );
}

/** The length shown in error texts: the byte count given, or "yok" when nothing was given. */
export function describeLength(value: unknown): string {
  if (value === undefined || value === null) return 'yok';
  if (isBytes(value)) return String(value.length);
  const length = (value as { length?: unknown }).length;
  return typeof length === 'number' ? String(length) : 'yok';
}

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(length);
  globalThis.crypto.getRandomValues(out);
  return out;
}

/** Overwrites key material in place; tolerates a value that is already gone. */
export function wipeBytes(bytes: Uint8Array | null | undefined): void {
  bytes?.fill(0);
}

/** Standard base64 (RFC 4648 section 4) with "=" padding. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/**
 * Decodes base64 with the web platform's forgiving rule (ASCII white space ignored,
 * padding optional). Invalid input raises the platform's own decoding error.
 */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

/** base64url (RFC 4648 section 5) without padding. */
export function bytesToBase64Url(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
