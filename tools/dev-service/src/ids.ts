import { randomBytes } from 'node:crypto';

// Crockford base-32: digits and capitals without I, L, O, U.
const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

/** A prefixed ULID such as "acc_01J…": 10 characters of time, 16 of randomness. */
export function newUlid(prefix: string, nowMs: number = Date.now()): string {
  let time = '';
  let t = Math.floor(nowMs);
  for (let i = 0; i < 10; i++) {
    time = CROCKFORD[t % 32] + time;
    t = Math.floor(t / 32);
  }
  const bytes = randomBytes(16);
  let rand = '';
  for (let i = 0; i < 16; i++) rand += CROCKFORD[bytes[i]! % 32];
  return `${prefix}_${time}${rand}`;
}

/** An opaque bearer token (256 random bits, base64url). */
export function newToken(): string {
  return randomBytes(32).toString('base64url');
}

export function newRequestId(): string {
  return `req_${randomBytes(9).toString('base64url')}`;
}
