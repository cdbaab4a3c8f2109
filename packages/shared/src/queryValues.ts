import { z } from './zod';

// Query strings arrive as text; the query records accept both the typed value and its text.

const DECIMAL = /^-?\d+(\.\d+)?$/;

export function fromQueryNumber<T extends z.ZodType>(schema: T) {
  return z.preprocess((v) => (typeof v === 'string' && DECIMAL.test(v) ? Number(v) : v), schema);
}

export function fromQueryBoolean<T extends z.ZodType>(schema: T) {
  return z.preprocess((v) => (v === 'true' ? true : v === 'false' ? false : v), schema);
}

export function fromQueryDate<T extends z.ZodType>(schema: T) {
  return z.preprocess((v) => {
    if (typeof v !== 'string' || v === '') return v;
    const date = new Date(v);
    return Number.isNaN(date.getTime()) ? v : date;
  }, schema);
}
