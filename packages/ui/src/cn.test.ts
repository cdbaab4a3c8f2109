import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
  it.each([
    [['px-2', undefined, false, 'px-4'], 'px-4'],
    [['text-sm', 'font-bold'], 'text-sm font-bold'],
    [[['a', ['b']], { c: true, d: false }, '', null], 'a b c'],
    [['bg-brand-600 hover:bg-brand-700', 'bg-red-500'], 'hover:bg-brand-700 bg-red-500'],
    [['p-4', 'px-2'], 'p-4 px-2'],
  ])('cn(%j) = %j', (args, expected) => {
    expect(cn(...(args as Parameters<typeof cn>))).toBe(expected);
  });
});
