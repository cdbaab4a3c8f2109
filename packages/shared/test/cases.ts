import { expect } from 'vitest';
import type { z } from 'zod';

/** One row: the input, and either the expected validated value or the expected failure. */
export type Row =
  | { name: string; input: unknown; valid: true; value?: unknown }
  | { name: string; input: unknown; valid: false; path?: string; message?: string };

export function ok(name: string, input: unknown, value?: unknown): Row {
  return { name, input, valid: true, value };
}

export function bad(name: string, input: unknown, path?: string, message?: string): Row {
  return { name, input, valid: false, path, message };
}

export function checkRow(schema: z.ZodType, row: Row): void {
  const result = schema.safeParse(row.input);
  if (row.valid) {
    expect(result.error?.issues ?? [], row.name).toEqual([]);
    if (row.value !== undefined) expect(result.data, row.name).toEqual(row.value);
    return;
  }
  expect(result.success, `${row.name} should fail`).toBe(false);
  const issues = result.error!.issues;
  if (row.path !== undefined) {
    const at = issues.filter((issue) => issue.path.join('.') === row.path);
    expect(at.length, `${row.name}: issue at "${row.path}", got ${JSON.stringify(issues)}`).toBeGreaterThan(0);
    if (row.message !== undefined) expect(at.map((issue) => issue.message), row.name).toContain(row.message);
  } else if (row.message !== undefined) {
    expect(issues.map((issue) => issue.message), row.name).toContain(row.message);
  }
}

/** A well-formed prefixed ULID, and a builder for ULIDs with one character replaced. */
export const ULID = 'acc_01HZY8K3M4N5P6Q7R8S9TVWXYZ';
export const ulidWith = (char: string) => `acc_${char}${ULID.slice(5)}`;
