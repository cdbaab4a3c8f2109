// Day keys of the dashboard. Runs carry UTC times, so a "day" here is a UTC calendar date
// ("YYYY-MM-DD"), the same text a run's started_at begins with.

export const MINUTE_MS = 60_000;
export const HOUR_MS = 60 * MINUTE_MS;
export const DAY_MS = 24 * HOUR_MS;
export const WEEK_MS = 7 * DAY_MS;

/**
 * The `count` consecutive UTC dates that end with today's UTC date, oldest first.
 *
 * Counted on the UTC calendar on purpose: stepping back whole local days and then taking the
 * UTC date repeats or skips a date when a daylight-saving change lies in the window and the
 * local time is within an hour of UTC midnight.
 */
export function utcDays(now: number, count: number): string[] {
  const today = new Date(now);
  const y = today.getUTCFullYear();
  const m = today.getUTCMonth();
  const d = today.getUTCDate();
  const out: string[] = [];
  for (let back = count - 1; back >= 0; back--) {
    out.push(new Date(Date.UTC(y, m, d - back)).toISOString().slice(0, 10));
  }
  return out;
}

/** Milliseconds of a time text; NaN when it does not parse, so every comparison with it fails. */
export function timeOf(text: string | null | undefined): number {
  return text ? Date.parse(text) : Number.NaN;
}

/** Plain text order (code units), as the service's ISO times sort. */
export function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
