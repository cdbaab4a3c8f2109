// The schedule patterns the desktop host's scheduler accepts, checked the same way it parses
// them, so that a job is never stored with a pattern the scheduler would refuse at its next
// sync. Both sides run the table in test/fixtures/cron-patterns.json.
//
// A pattern is six fields separated by ASCII white space, seconds first. Letter case does not
// matter; "?" stands for "*"; day names sun..sat and month names jan..dec stand for numbers;
// @yearly, @annually, @monthly, @weekly, @daily and @hourly stand for whole patterns.

export const CRON_FIELDS = ['second', 'minute', 'hour', 'dayOfMonth', 'month', 'dayOfWeek'] as const;
export type CronField = (typeof CRON_FIELDS)[number];

export type CronPartProblemCode =
  /** Not exactly one "/", or a step or start that is not a number. */
  | 'step'
  /** A step of 0 or above 255. */
  | 'stepSize'
  /** Not exactly one "-", or an end that is not a number. */
  | 'range'
  /** A range whose start is above its end (ranges do not wrap around). */
  | 'reversed'
  /** A number outside the field's bounds. */
  | 'bounds'
  /** W, L or # in a field that does not take it. */
  | 'notAllowed'
  /** nW with n missing, not a number, outside 1..31, or text after the W. */
  | 'nearestDay'
  /** nL with n not a weekday number. */
  | 'lastWeekday'
  /** n#k malformed, or k outside 1..5. */
  | 'nth'
  /** Neither a number nor a known name. */
  | 'notNumber';

export type CronPatternProblem =
  | { code: 'empty' }
  | { code: 'fieldCount'; count: number }
  | { code: CronPartProblemCode; field: CronField; part: string; low: number; high: number };

const BOUNDS: Readonly<Record<CronField, readonly [number, number]>> = {
  second: [0, 59],
  minute: [0, 59],
  hour: [0, 23],
  dayOfMonth: [1, 31],
  month: [1, 12],
  dayOfWeek: [0, 7],
};

const NICKNAMES: Readonly<Record<string, string>> = {
  '@yearly': '0 0 0 1 1 *',
  '@annually': '0 0 0 1 1 *',
  '@monthly': '0 0 0 1 * *',
  '@weekly': '0 0 0 * * 0',
  '@daily': '0 0 0 * * *',
  '@hourly': '0 0 * * * *',
};

// In this order: "-sun" first, so that a range ending on Sunday (fri-sun) stays ascending.
const NAMES: readonly (readonly [string, string])[] = [
  ['-sun', '-7'],
  ['sun', '0'],
  ['mon', '1'],
  ['tue', '2'],
  ['wed', '3'],
  ['thu', '4'],
  ['fri', '5'],
  ['sat', '6'],
  ['jan', '1'],
  ['feb', '2'],
  ['mar', '3'],
  ['apr', '4'],
  ['may', '5'],
  ['jun', '6'],
  ['jul', '7'],
  ['aug', '8'],
  ['sep', '9'],
  ['oct', '10'],
  ['nov', '11'],
  ['dec', '12'],
];

// Only ASCII white space separates fields: a no-break space is part of a field, as on the host.
const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\v' || c === '\f' || c === '\r';
// ASCII letters only: the host folds no other letter, so "İ" is never an "i".
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));

function trim(text: string): string {
  let begin = 0;
  let end = text.length;
  while (begin < end && isSpace(text[begin]!)) begin += 1;
  while (end > begin && isSpace(text[end - 1]!)) end -= 1;
  return text.slice(begin, end);
}

function fields(text: string): string[] {
  const out: string[] = [];
  let current = '';
  for (const c of text) {
    if (isSpace(c)) {
      if (current !== '') out.push(current);
      current = '';
    } else {
      current += c;
    }
  }
  if (current !== '') out.push(current);
  return out;
}

// Any run of decimal digits, leading zeros included; past every bound it saturates, so a long
// run is out of bounds rather than a rounded number.
const SATURATED = 1_000_000;
function decimal(text: string | undefined): number | null {
  if (text === undefined || text === '') return null;
  let value = 0;
  for (const c of text) {
    if (c < '0' || c > '9') return null;
    value = Math.min(SATURATED, value * 10 + (c.charCodeAt(0) - 48));
  }
  return value;
}

/** "a-b" as its two numbers; null unless it is exactly two of them. */
function range(text: string): [number, number] | null {
  const ends = text.split('-');
  if (ends.length !== 2) return null;
  const a = decimal(ends[0]);
  const b = decimal(ends[1]);
  return a === null || b === null ? null : [a, b];
}

/** Why one comma-separated part is refused, or null when the host would take it. */
function partProblem(part: string, field: CronField): CronPartProblemCode | null {
  const [low, high] = BOUNDS[field];
  const inBounds = (v: number) => v >= low && v <= high;

  if (part.includes('/')) {
    const pieces = part.split('/');
    if (pieces.length !== 2) return 'step';
    const step = decimal(pieces[1]);
    if (step === null) return 'step';
    if (step < 1 || step > 255) return 'stepSize';
    let start = low;
    let end = high;
    const base = pieces[0]!;
    if (base !== '*') {
      if (base.includes('-')) {
        const ends = range(base);
        if (ends === null) return 'range';
        [start, end] = ends;
      } else {
        const a = decimal(base);
        if (a === null) return 'step';
        start = a;
      }
    }
    if (!inBounds(start) || !inBounds(end)) return 'bounds';
    return start > end ? 'reversed' : null;
  }
  if (part.includes('-')) {
    const ends = range(part);
    if (ends === null) return 'range';
    const [a, b] = ends;
    if (!inBounds(a) || !inBounds(b)) return 'bounds';
    return a > b ? 'reversed' : null;
  }
  if (part.includes('w')) {
    if (field !== 'dayOfMonth') return 'notAllowed';
    if (!part.endsWith('w')) return 'nearestDay';
    const n = decimal(part.slice(0, -1));
    return n === null || n < 1 || n > 31 ? 'nearestDay' : null;
  }
  if (part === 'l') return field === 'dayOfMonth' ? null : 'notAllowed';
  if (part.endsWith('l')) {
    if (field !== 'dayOfWeek') return 'notAllowed';
    const n = decimal(part.slice(0, -1));
    return n === null || !inBounds(n) ? 'lastWeekday' : null;
  }
  if (part.includes('#')) {
    if (field !== 'dayOfWeek') return 'notAllowed';
    const pieces = part.split('#');
    if (pieces.length !== 2) return 'nth';
    const n = decimal(pieces[0]);
    const k = decimal(pieces[1]);
    return n === null || k === null || !inBounds(n) || k < 1 || k > 5 ? 'nth' : null;
  }
  const v = decimal(part);
  if (v === null) return 'notNumber';
  return inBounds(v) ? null : 'bounds';
}

/**
 * Why the host's scheduler would refuse `pattern`, or null when it accepts it. The first
 * refused part is reported, as the user wrote it.
 */
export function cronPatternProblem(pattern: string): CronPatternProblem | null {
  const written = trim(pattern);
  if (written === '') return { code: 'empty' };
  let text = written.replaceAll('?', '*');
  if (text.includes('@')) text = NICKNAMES[asciiLower(text)] ?? text;
  text = asciiLower(text);
  for (const [name, number] of NAMES) text = text.replaceAll(name, number);

  const normalised = fields(text);
  if (normalised.length !== CRON_FIELDS.length) return { code: 'fieldCount', count: normalised.length };
  // Normalising keeps white space and commas where they were, so the user's own fields and
  // parts line up with the normalised ones (a nickname never gets here refused).
  const asWritten = fields(written);
  for (const [index, field] of CRON_FIELDS.entries()) {
    const value = normalised[index]!;
    if (value === '*') continue;
    const parts = value.split(',');
    const writtenParts = (asWritten[index] ?? value).split(',');
    for (const [at, part] of parts.entries()) {
      if (part === '') continue;
      const code = partProblem(part, field);
      if (code !== null) {
        const [low, high] = BOUNDS[field];
        return { code, field, part: writtenParts[at] ?? part, low, high };
      }
    }
  }
  return null;
}
