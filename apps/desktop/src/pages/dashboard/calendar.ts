// Time spans of the dashboard. Which day a run falls on is the local calendar's (lib/calendarDays).

export const MINUTE_MS = 60_000;
export const HOUR_MS = 60 * MINUTE_MS;
export const DAY_MS = 24 * HOUR_MS;
export const WEEK_MS = 7 * DAY_MS;

/** Milliseconds of a time text; NaN when it does not parse, so every comparison with it fails. */
export function timeOf(text: string | null | undefined): number {
  return text ? Date.parse(text) : Number.NaN;
}

/** Plain text order (code units), as the service's ISO times sort. */
export function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
