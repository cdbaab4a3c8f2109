import { z } from './zod';
import { utf16Text } from './text';

/** Crockford base-32 without I, L, O, U, after a lower-case prefix and "_". */
export const ULID_ID_PATTERN = /^[a-z]+_[0-9A-HJKMNP-TV-Z]{26}$/;

export const ulidIdSchema = z.string().regex(ULID_ID_PATTERN, 'Geçersiz ID — prefix_ULID biçiminde olmalı');
export type UlidId = z.infer<typeof ulidIdSchema>;

export const idStringSchema = utf16Text({ min: 1, max: 64 });
export type IdString = z.infer<typeof idStringSchema>;

export const sha256HexSchema = z.string().regex(/^[0-9a-f]{64}$/, 'SHA-256 hex değeri olmalı (64 karakter)');

// Local part: no leading dot, no trailing dot or apostrophe; labels start with a letter or
// digit; the last label is at least two letters; ".." anywhere is refused.
export const EMAIL_PATTERN =
  /^(?!\.)(?!.*\.\.)[A-Za-z0-9_'+\-.]*[A-Za-z0-9_+-]@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

/** E-mail syntax alone (mail-box user names). */
export const emailAddressSchema = z.string().regex(EMAIL_PATTERN, 'Invalid email address');

export const emailSchema = utf16Text({ max: 254 }).regex(EMAIL_PATTERN, 'Invalid email address');

export const passwordInputSchema = utf16Text({ min: 1, max: 200 });

export const totpCodeSchema = z.string().regex(/^[0-9]{6}$/, 'TOTP kodu 6 rakam olmalı');

export const totpBackupCodeSchema = utf16Text({ min: 4, max: 40, tooShort: 'Yedek kod çok kısa', tooLong: 'Yedek kod çok uzun' });

/** Big-integer counters travel as plain decimal text of any length. */
export const bigintStringSchema = z.string().regex(/^[0-9]+$/);
export type BigintString = z.infer<typeof bigintStringSchema>;

/** Only the alphabet is checked; byte lengths are checked where the bytes are decoded. */
export const base64Schema = z.string().regex(/^[A-Za-z0-9+/=]+$/, 'Geçersiz base64 içerik.');

/** An object of arbitrary values (free-form metadata). */
export const metadataSchema = z.record(z.string(), z.unknown());
export type Metadata = z.infer<typeof metadataSchema>;
