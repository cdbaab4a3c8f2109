import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64, bytesToBase64Url } from '../src/bytes';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');

describe('base64', () => {
  it('encodes with padding, matching node for every length up to 70', () => {
    for (let length = 0; length <= 70; length++) {
      const bytes = globalThis.crypto.getRandomValues(new Uint8Array(length));
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
      expect(bytesToBase64Url(bytes)).toBe(Buffer.from(bytes).toString('base64url'));
      expect(hex(base64ToBytes(bytesToBase64(bytes)))).toBe(hex(bytes));
    }
  });

  // A megabyte through the encoder takes seconds on a busy machine: the limit is for a hang.
  it('encodes large inputs without overflowing the call stack', () => {
    const bytes = new Uint8Array(1 << 20).fill(0xfb);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  }, 60_000);

  it.each([
    { text: '+/+/', bytes: 'fbffbf' },
    { text: ' +/\n+/\t', bytes: 'fbffbf' },
    { text: 'AQ==', bytes: '01' },
    { text: 'AQ', bytes: '01' },
  ])('decodes $text forgivingly', ({ text, bytes }) => {
    expect(hex(base64ToBytes(text))).toBe(bytes);
  });

  it.each(['-_-_', 'A', 'AQ=', 'A*==', 'AQ==AQ=='])('refuses %s with the platform error', (text) => {
    expect(() => base64ToBytes(text)).toThrow(expect.objectContaining({ name: 'InvalidCharacterError' }));
  });
});
