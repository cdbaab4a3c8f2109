// Calendar days as the user lives them: every page that groups runs by day uses these, so a run
// lands on the date its start shows in the machine's time zone, and "today" is the local date.
import { useSyncExternalStore } from 'react';

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** "YYYY-MM-DD" of a moment on the local calendar. */
export function localDateKey(at: Date): string {
  return `${String(at.getFullYear()).padStart(4, '0')}-${twoDigits(at.getMonth() + 1)}-${twoDigits(at.getDate())}`;
}

/**
 * The local date a run started on; null for an empty or unparsable start, which then falls on
 * no day at all. Any offset the text carries is honoured ("…T00:30:00+03:00" is 21:30 UTC).
 */
export function runDay(startedAt: string | null | undefined): string | null {
  if (!startedAt) return null;
  const at = new Date(startedAt);
  return Number.isNaN(at.getTime()) ? null : localDateKey(at);
}

/**
 * The `count` consecutive local dates that end with the local date of `now`, oldest first.
 * Each date is built from the local year, month and day, never by subtracting hours, so a
 * daylight-saving change in the window neither repeats nor skips a date.
 */
export function localDays(now: Date | number, count: number): string[] {
  const today = new Date(now);
  const [y, m, d] = [today.getFullYear(), today.getMonth(), today.getDate()];
  const out: string[] = [];
  for (let back = count - 1; back >= 0; back -= 1) out.push(localDateKey(new Date(y, m, d - back)));
  return out;
}

// A page left open overnight must move on to the new day. The clock is checked at the next
// local midnight and at least once a minute, which also covers a machine waking from sleep
// (timers do not run while it sleeps) and a change of the machine's time zone.
const CHECK_MS = 60_000;

function subscribeToDateChanges(onChange: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last = localDateKey(new Date());
  const arm = () => {
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime();
    timer = setTimeout(tick, Math.max(0, Math.min(CHECK_MS, midnight - now.getTime())));
  };
  const tick = () => {
    const today = localDateKey(new Date());
    if (today !== last) {
      last = today;
      onChange();
    }
    arm();
  };
  arm();
  return () => clearTimeout(timer);
}

function todaySnapshot(): string {
  return localDateKey(new Date());
}

/** Today's local date, "YYYY-MM-DD"; the component renders again when the date changes. */
export function useLocalToday(): string {
  return useSyncExternalStore(subscribeToDateChanges, todaySnapshot, todaySnapshot);
}
