import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_MASTER_KDF_PARAMS,
  deriveMasterKey,
  generateMasterKeySalt,
  type MasterKdfParams,
} from '../src/master-key.browser';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const ascii = (text: string) => new TextEncoder().encode(text);
const params = (m: number, t: number, p: number): MasterKdfParams => ({ algorithm: 'argon2id', m, t, p, version: 1 });

// Expected keys come from independent Argon2id implementations:
//   printf '%s' PASSWORD | argon2 SALT -id -t T -k M -p P -l 32 -r   (Debian argon2, reference code)
//   crypto_pwhash(..., ALG_ARGON2ID13) from libsodium for the binary salt.
const vectors: { name: string; password: string; salt: Uint8Array; params: MasterKdfParams; key: string }[] = [
  {
    name: 'ascii password, 64 KiB, 3 passes',
    password: 'correct horse battery',
    salt: ascii('velmora-salt-16b'),
    params: params(64, 3, 1),
    key: '2aa42bfcdddb048349073a4250cec182f4bfd5fcbbaf0f6c80632dce5aa5e33e',
  },
  {
    name: 'one-character password, minimum memory',
    password: 'a',
    salt: ascii('0123456789abcdef'),
    params: params(8, 1, 1),
    key: 'ba08bea2f22e13175c7629d3033453fd715d7c29b5363d42bcdec8a52e97d501',
  },
  {
    name: 'Turkish letters, four lanes',
    password: 'parola-şifre-ğüç',
    salt: ascii('saltsaltsaltsalt'),
    params: params(256, 2, 4),
    key: '0e52bfba7477de8c88dd73cacdc3504e5df2c7a7f73a25db9ea4c313ca6fc952',
  },
  {
    name: 'precomposed é',
    password: 'caf\u00e9',
    salt: ascii('0123456789abcdef'),
    params: params(32, 1, 1),
    key: 'a8d41bf1e9266b837062a0027162bdf407ced5539ce6a5ba71f62f70b4a63aca',
  },
  {
    name: 'decomposed e + combining acute (not normalised)',
    password: 'cafe\u0301',
    salt: ascii('0123456789abcdef'),
    params: params(32, 1, 1),
    key: '9a796147d8b76703bf328c914a518cf3bbbdf2dce65ea7aab636d9c9f284ae11',
  },
  {
    name: 'binary salt (libsodium)',
    password: 'Velmora master parola 2026!',
    salt: Uint8Array.from(Buffer.from('f0f6fce6e8d6dcc6c0c6bcb6a8a69c96', 'hex')),
    params: params(32, 2, 1),
    key: '43e305d6c1daa42403e34358c06a099085585a8f84b821a1056e3674b2d2ca0f',
  },
];

afterEach(() => {
  vi.restoreAllMocks();
});

describe('deriveMasterKey', () => {
  it.each(vectors)('matches the reference implementation: $name', async ({ password, salt, params, key }) => {
    const out = await deriveMasterKey({ password, salt, params });
    expect(hex(out.masterKey)).toBe(key);
    expect(out.params).toBe(params);
    expect(out.salt).toBe(salt);
  });

  it('derives with the default parameters, reports progress and lets the event loop run', async () => {
    expect(DEFAULT_MASTER_KDF_PARAMS).toEqual({ algorithm: 'argon2id', m: 65536, t: 3, p: 1, version: 1 });
    const progress: number[] = [];
    let timerRanDuringDerivation = false;
    let done = false;
    setTimeout(() => {
      timerRanDuringDerivation = !done;
    }, 0);

    const out = await deriveMasterKey({
      password: 'correct horse battery',
      salt: ascii('velmora-salt-16b'),
      asyncTick: 20,
      onProgress: (f) => progress.push(f),
    });
    done = true;

    expect(hex(out.masterKey)).toBe('2b5566844da8b6e7c5bcfa0cc0092d3789ba92fd2088a80c8df6017b4c108915');
    expect(out.params).toEqual(DEFAULT_MASTER_KDF_PARAMS);
    expect(timerRanDuringDerivation).toBe(true);
    expect(progress.length).toBeGreaterThan(100);
    // About ten thousand updates: enough for a smooth bar, few enough to stay cheap.
    expect(progress.length).toBeLessThanOrEqual(10_500);
    expect(progress.every((f, i) => f > 0 && f <= 1 && (i === 0 || f >= progress[i - 1]!))).toBe(true);
    expect(progress.at(-1)).toBe(1);
    expect(progress.filter((f) => f === 1)).toHaveLength(1);
    // The real cost (64 MiB, three passes) takes seconds, more on a busy machine.
  }, 120_000);

  it.each([
    { name: 'empty password', input: { password: '', salt: new Uint8Array(16) }, message: 'deriveMasterKey: parola boş olamaz' },
    {
      name: '15-byte salt',
      input: { password: 'x', salt: new Uint8Array(15) },
      message: 'deriveMasterKey: salt tam 16 byte Uint8Array olmalı (verilen: 15)',
    },
    {
      name: '17-byte salt',
      input: { password: 'x', salt: new Uint8Array(17) },
      message: 'deriveMasterKey: salt tam 16 byte Uint8Array olmalı (verilen: 17)',
    },
    {
      name: 'missing salt',
      input: { password: 'x', salt: undefined as unknown as Uint8Array },
      message: 'deriveMasterKey: salt tam 16 byte Uint8Array olmalı (verilen: yok)',
    },
    {
      name: 'other algorithm',
      input: { password: 'x', salt: new Uint8Array(16), params: { ...params(8, 1, 1), algorithm: 'scrypt' as 'argon2id' } },
      message: 'deriveMasterKey: desteklenmeyen algoritma "scrypt"',
    },
  ])('refuses $name before any work', async ({ input, message }) => {
    const onProgress = vi.fn();
    await expect(deriveMasterKey({ ...input, onProgress })).rejects.toThrow(new Error(message));
    expect(onProgress).not.toHaveBeenCalled();
  });

  it('overwrites its UTF-8 copy of the password once the key is derived', async () => {
    const encode = vi.spyOn(TextEncoder.prototype, 'encode');
    await deriveMasterKey({ password: 'gizli parola', salt: new Uint8Array(16), params: params(8, 1, 1) });
    const copy = encode.mock.results.find((r) => r.type === 'return')?.value as Uint8Array;
    expect(copy).toHaveLength('gizli parola'.length);
    expect(copy.every((b) => b === 0)).toBe(true);
  });

  it('generates fresh 16-byte salts', () => {
    const a = generateMasterKeySalt();
    const b = generateMasterKeySalt();
    expect(a).toHaveLength(16);
    expect(hex(a)).not.toBe(hex(b));
  });
});
