import { z } from './zod';

// The text forms of the 32-byte recovery key: base32 (RFC 4648 alphabet, no padding), flat or
// cut into groups of four for display. Only the form is checked here; decoding is the key
// package's.

export const RECOVERY_KEY_FLAT_PATTERN = /^[A-Z2-7]{52}$/;
export const RECOVERY_KEY_FORMATTED_PATTERN = /^[A-Z2-7]{4}(?:-[A-Z2-7]{4}){12}$/;

export const recoveryKeyFlatSchema = z
  .string()
  .regex(RECOVERY_KEY_FLAT_PATTERN, 'Kurtarma anahtarı 52 base32 karakter olmalı (A-Z, 2-7)');

export const recoveryKeyFormattedSchema = z
  .string()
  .regex(RECOVERY_KEY_FORMATTED_PATTERN, 'Kurtarma anahtarı "-" ile ayrılmış 13 adet 4 karakterlik gruptan oluşmalı');
