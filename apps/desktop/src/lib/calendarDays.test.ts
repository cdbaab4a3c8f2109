import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { localDays, runDay, useLocalToday } from './calendarDays';

// The zone is read by every Date call, so switching TZ between cases is enough.
const savedZone = process.env.TZ;
afterEach(() => {
  if (savedZone === undefined) delete process.env.TZ;
  else process.env.TZ = savedZone;
  vi.useRealTimers();
});

const ISTANBUL = 'Europe/Istanbul'; // UTC+3 all year
const NEW_YORK = 'America/New_York'; // summer time from 8 March to 1 November 2026
const KOLKATA = 'Asia/Kolkata'; // UTC+5:30 all year
const ADELAIDE = 'Australia/Adelaide'; // UTC+10:30 until 5 April 2026, +9:30 until 4 October

describe('the day a run falls on', () => {
  it.each([
    // The run history prints "11.03.2026 02:00:00" for this one; it belongs to the 11th.
    [ISTANBUL, '2026-03-10T23:00:00.000Z', '2026-03-11'],
    [ISTANBUL, '2026-03-10T20:59:59.000Z', '2026-03-10'], // 23:59:59 local
    [ISTANBUL, '2026-03-11T00:30:00+03:00', '2026-03-11'], // a start with its own offset
    [ISTANBUL, '2026-03-11T00:30:00-05:00', '2026-03-11'], // 08:30 local
    [NEW_YORK, '2026-03-11T00:30:00.000Z', '2026-03-10'], // 20:30 local, already the 11th in UTC
    [NEW_YORK, '2026-03-08T06:59:00.000Z', '2026-03-08'], // 01:59 EST, just before the spring change
    [NEW_YORK, '2026-03-09T03:59:00.000Z', '2026-03-08'], // 23:59 EDT the same day
    [NEW_YORK, '2026-11-01T05:30:00.000Z', '2026-11-01'], // 01:30 EDT, the first of the two 01:30s
    [NEW_YORK, '2026-11-02T04:59:00.000Z', '2026-11-01'], // 23:59 EST, the autumn change day
    [KOLKATA, '2026-03-10T18:29:00.000Z', '2026-03-10'], // 23:59 local
    [KOLKATA, '2026-03-10T18:30:00.000Z', '2026-03-11'], // midnight
    [ADELAIDE, '2026-04-04T13:29:00.000Z', '2026-04-04'], // 23:59 ACDT
    [ADELAIDE, '2026-04-04T13:30:00.000Z', '2026-04-05'], // midnight, the morning summer time ends
    [ADELAIDE, '2026-10-03T15:00:00.000Z', '2026-10-04'], // 00:30 ACST, the morning summer time starts
  ])('%s: a run started %s is on %s', (zone, startedAt, day) => {
    process.env.TZ = zone;
    expect(runDay(startedAt)).toBe(day);
  });

  it.each([[''], [null], [undefined], ['dün akşam'], ['2026-13-45T00:00:00Z']])('a start of %j is on no day', (startedAt) => {
    process.env.TZ = ISTANBUL;
    expect(runDay(startedAt)).toBeNull();
  });
});

describe('a window of days', () => {
  const nextDate = (date: string) => new Date(Date.parse(`${date}T00:00:00Z`) + 86_400_000).toISOString().slice(0, 10);

  it.each([
    // zone, now, length, first, last (today)
    [ISTANBUL, '2026-03-10T22:30:00.000Z', 7, '2026-03-05', '2026-03-11'], // 01:30 local on the 11th
    [ISTANBUL, '2026-03-10T21:30:00.000Z', 7, '2026-03-05', '2026-03-11'], // 00:30 local
    [ISTANBUL, '2026-03-11T20:30:00.000Z', 7, '2026-03-05', '2026-03-11'], // 23:30 local
    [NEW_YORK, '2026-03-11T01:00:00.000Z', 7, '2026-03-04', '2026-03-10'], // 21:00 local on the 10th
    [NEW_YORK, '2026-03-09T04:30:00.000Z', 7, '2026-03-03', '2026-03-09'], // 00:30 EDT, the day after the change
    [NEW_YORK, '2026-03-09T03:30:00.000Z', 7, '2026-03-02', '2026-03-08'], // 23:30 EDT on the change day
    [NEW_YORK, '2026-03-20T04:30:00.000Z', 30, '2026-02-19', '2026-03-20'], // 00:30, the change inside
    [NEW_YORK, '2026-11-02T05:30:00.000Z', 7, '2026-10-27', '2026-11-02'], // 00:30 EST after the autumn change
    [NEW_YORK, '2026-11-02T04:30:00.000Z', 7, '2026-10-26', '2026-11-01'], // 23:30 EST on the change day
    [NEW_YORK, '2026-11-20T04:30:00.000Z', 30, '2026-10-21', '2026-11-19'], // 23:30, the change inside
    [KOLKATA, '2026-03-10T19:00:00.000Z', 7, '2026-03-05', '2026-03-11'], // 00:30 local
    [KOLKATA, '2026-03-11T18:00:00.000Z', 7, '2026-03-05', '2026-03-11'], // 23:30 local
    [ADELAIDE, '2026-04-04T14:00:00.000Z', 7, '2026-03-30', '2026-04-05'], // 00:30 ACDT, summer time ends at 03:00
    [ADELAIDE, '2026-04-05T14:00:00.000Z', 7, '2026-03-30', '2026-04-05'], // 23:30 ACST the same day
    [ADELAIDE, '2026-10-04T13:00:00.000Z', 7, '2026-09-28', '2026-10-04'], // 23:30 ACDT, summer time began at 02:00
    [ADELAIDE, '2026-10-24T13:00:00.000Z', 365, '2025-10-25', '2026-10-24'], // 23:30, both changes inside
  ])('%s at %s: %i days from %s to %s', (zone, now, count, first, last) => {
    process.env.TZ = zone;
    const days = localDays(Date.parse(now), count);
    expect(days).toHaveLength(count);
    expect([days[0], days.at(-1)]).toEqual([first, last]);
    // No date twice, none skipped.
    for (let i = 1; i < days.length; i += 1) expect(days[i], `after ${days[i - 1]}`).toBe(nextDate(days[i - 1]!));
  });
});

describe('today', () => {
  it('moves on at local midnight while the page stays open, and not before', async () => {
    process.env.TZ = ISTANBUL;
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-10T20:58:00.000Z')); // 23:58 local
    const { result } = renderHook(() => useLocalToday());
    expect(result.current).toBe('2026-03-10');
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(result.current).toBe('2026-03-10');
    await act(() => vi.advanceTimersByTimeAsync(60_000)); // 00:00 local
    expect(result.current).toBe('2026-03-11');
  });

  it('notices a date change the timers slept through', async () => {
    process.env.TZ = NEW_YORK;
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-11T01:00:00.000Z')); // 21:00 local on the 10th
    const { result } = renderHook(() => useLocalToday());
    expect(result.current).toBe('2026-03-10');
    // The machine sleeps through the night: the clock jumps, the pending timer fires once.
    vi.setSystemTime(new Date('2026-03-11T13:00:00.000Z'));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(result.current).toBe('2026-03-11');
  });
});
