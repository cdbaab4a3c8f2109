import { describe, expect, it } from 'vitest';
import { cronPatternProblem } from '../src/cronPattern';
import fixture from './fixtures/cron-patterns.json';

// The same table the host scheduler's own tests read: what one accepts, the other accepts.
interface TableCase {
  pattern: string;
  refused?: string;
  field?: string;
}
const table: { cases: TableCase[] } = fixture;

describe('schedule pattern check', () => {
  it.each(table.cases.map((c) => [JSON.stringify(c.pattern), c] as const))('%s', (_name, c) => {
    const problem = cronPatternProblem(c.pattern);
    if (c.refused === undefined) {
      expect(problem).toBeNull();
    } else {
      expect(problem).toMatchObject({ code: c.refused, ...(c.field !== undefined ? { field: c.field } : {}) });
    }
  });

  it.each([
    ['0 0 22 * * MON-FRI#2', 'dayOfWeek', 'MON-FRI#2'],
    ['0 0 22 * Jan,FOO *', 'month', 'FOO'],
    ['0 0 22 1,32 * *', 'dayOfMonth', '32'],
    ['0 0 22 ?,1 * *', 'dayOfMonth', '?'],
    ['0 0 25 * * *', 'hour', '25'],
  ])('names the refused part of %s as written', (pattern, field, part) => {
    expect(cronPatternProblem(pattern)).toMatchObject({ field, part });
  });

  it('counts the fields it found', () => {
    expect(cronPatternProblem('her gün saat 22')).toEqual({ code: 'fieldCount', count: 4 });
  });

  it('gives the bounds of the refused field', () => {
    expect(cronPatternProblem('0 0 22 * * 8')).toMatchObject({ code: 'bounds', low: 0, high: 7 });
  });
});
