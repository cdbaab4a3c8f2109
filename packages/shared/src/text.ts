import { z } from './zod';

// zod measures string lengths in code points; the service's limits count UTF-16 units (what
// String#length gives), so text limits are checked here instead of with .min()/.max().

export interface TextLimits {
  min?: number;
  max?: number;
  tooShort?: string;
  tooLong?: string;
}

export function utf16Text({ min, max, tooShort, tooLong }: TextLimits = {}) {
  return z.string().superRefine((value, ctx) => {
    if (min !== undefined && value.length < min) {
      ctx.addIssue({
        code: 'too_small',
        origin: 'string',
        minimum: min,
        inclusive: true,
        input: value,
        ...(tooShort !== undefined ? { message: tooShort } : {}),
      });
    }
    if (max !== undefined && value.length > max) {
      ctx.addIssue({
        code: 'too_big',
        origin: 'string',
        maximum: max,
        inclusive: true,
        input: value,
        ...(tooLong !== undefined ? { message: tooLong } : {}),
      });
    }
  });
}
