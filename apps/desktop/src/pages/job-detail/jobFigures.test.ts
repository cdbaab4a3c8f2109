import { afterEach, describe, expect, it } from 'vitest';
import {
  averageDurationSec,
  buildHeatmap,
  formatSeconds,
  heatColour,
  heatTooltip,
  isBeyannameSeason,
  keepLatestCount,
  successRate30d,
  type HeatDay,
} from './jobFigures';

type Run = { status: string; started_at: string };
const run = (status: string, started_at: string) => ({ status, started_at }) as Run as never;

const NOW = new Date('2026-03-10T12:00:00Z');

function dayOf(days: HeatDay[], date: string): HeatDay | undefined {
  return days.find((d) => d.date === date);
}

describe('buildHeatmap levels', () => {
  const at = (hour: string) => `2026-03-05T${hour}:00:00Z`;
  it.each([
    ['no runs', [], 0, 0, 'kayıt yok'],
    ['one failed and five successful', [run('failed', at('01')), ...Array.from({ length: 5 }, () => run('success', at('02')))], 'fail', 1, 'hata'],
    ['warnings and successes', [run('warning', at('01')), run('warning', at('02')), run('success', at('03'))], 'warn', 2, 'uyarı'],
    ['only queued, running and cancelled', [run('queued', at('01')), run('running', at('02')), run('cancelled', at('03'))], 1, 0, 'başarılı'],
    ['one success', [run('success', at('01'))], 1, 1, 'başarılı'],
    ['two successes', [run('success', at('01')), run('success', at('02'))], 2, 2, 'başarılı'],
    ['three successes', Array.from({ length: 3 }, () => run('success', at('01'))), 3, 3, 'başarılı'],
    ['seven successes', Array.from({ length: 7 }, () => run('success', at('01'))), 4, 7, 'başarılı'],
  ])('%s', (_name, runs, level, count, word) => {
    const day = dayOf(buildHeatmap(runs, NOW), '2026-03-05')!;
    expect(day).toEqual({ date: '2026-03-05', level, count });
    expect(heatTooltip(day)).toBe(`2026-03-05 — ${count} yedek (${word})`);
  });

  it('ignores runs without a start time and runs outside the year', () => {
    const days = buildHeatmap([run('failed', ''), run('failed', '2024-01-01T00:00:00Z')], NOW);
    expect(days.every((d) => d.level === 0)).toBe(true);
  });

  it('colours each level with exact values', () => {
    expect(([0, 1, 2, 3, 4, 'warn', 'fail'] as const).map(heatColour)).toEqual([
      '#f5f5f5',
      '#d9f0ff',
      '#8ad4ff',
      '#2d97cc',
      '#1a6087',
      '#fbbf24',
      '#ef4444',
    ]);
  });
});

describe('buildHeatmap days in the local time zone', () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });

  it.each([
    // zone, now, run start, the lit day, today (the last cell)
    // 02:00 local on the 11th in Istanbul, which the run history prints as 11.03.2026 02:00:00.
    ['Europe/Istanbul', '2026-03-11T06:00:00Z', '2026-03-10T23:00:00Z', '2026-03-11', '2026-03-11'],
    // A start written with its own offset.
    ['Europe/Istanbul', '2026-03-11T06:00:00Z', '2026-03-11T00:30:00+03:00', '2026-03-11', '2026-03-11'],
    // 01:30 local: today is already the 11th.
    ['Europe/Istanbul', '2026-03-10T22:30:00Z', '2026-03-10T21:15:00Z', '2026-03-11', '2026-03-11'],
    // 21:00 local in New York; the 20:30 run is today's, not tomorrow's.
    ['America/New_York', '2026-03-11T01:00:00Z', '2026-03-11T00:30:00Z', '2026-03-10', '2026-03-10'],
    // Across the change to summer time (8 March) and back (1 November).
    ['America/New_York', '2026-03-10T03:30:00Z', '2026-03-08T06:30:00Z', '2026-03-08', '2026-03-09'],
    ['America/New_York', '2026-11-04T04:30:00Z', '2026-11-01T05:30:00Z', '2026-11-01', '2026-11-03'],
    // Half an hour off the hour.
    ['Asia/Kolkata', '2026-03-10T19:00:00Z', '2026-03-10T18:45:00Z', '2026-03-11', '2026-03-11'],
  ])('%s, now %s: a run at %s is lit on %s', (zone, now, started, lit, today) => {
    process.env.TZ = zone;
    const days = buildHeatmap([run('success', started)], new Date(now));
    expect(days).toHaveLength(365);
    expect(days.at(-1)!.date).toBe(today);
    expect(new Set(days.map((d) => d.date)).size).toBe(365);
    expect(days.filter((d) => d.level !== 0)).toEqual([{ date: lit, level: 1, count: 1 }]);
  });

  it('puts a start that does not parse on no day', () => {
    process.env.TZ = 'Europe/Istanbul';
    const days = buildHeatmap([run('failed', 'dün akşam'), run('failed', '2026-02-30T25:00:00Z')], NOW);
    expect(days.every((d) => d.level === 0)).toBe(true);
  });
});

describe('summary figures', () => {
  const daysAgo = (n: number) => new Date(NOW.getTime() - n * 86_400_000).toISOString();

  it.each([
    ['no runs', [], { percent: null, successes: 0, total: 0 }],
    [
      'only runs of the window count, an empty start time never',
      [run('success', daysAgo(1)), run('failed', daysAgo(29)), run('success', daysAgo(31)), run('success', '')],
      { percent: 50, successes: 1, total: 2 },
    ],
    ['rounded to a whole per cent', [run('success', daysAgo(1)), run('success', daysAgo(2)), run('failed', daysAgo(3))], { percent: 67, successes: 2, total: 3 }],
    ['exactly thirty days ago still counts', [run('success', daysAgo(30))], { percent: 100, successes: 1, total: 1 }],
  ])('30-day success rate: %s', (_name, runs, expected) => {
    expect(successRate30d(runs, NOW)).toEqual(expected);
  });

  it.each([
    [[], null],
    [[null, 0, -5], null],
    [[10, 20, null, 0], 15],
    [[10, 11], 11],
  ])('average of the positive durations %j is %j', (durations, expected) => {
    expect(averageDurationSec(durations.map((duration_sec) => ({ duration_sec }) as never))).toBe(expected);
  });

  it.each([
    [null, '—'],
    [0, '—'],
    [-3, '—'],
    [59, '59 sn'],
    [90, '2 dk'],
    [3540, '59 dk'],
    [3570, '1.0 sa'],
    [5400, '1.5 sa'],
  ])('duration %j reads %s', (seconds, text) => {
    expect(formatSeconds(seconds)).toBe(text);
  });

  it.each([
    [1, true],
    [25, true],
    [26, false],
    [31, false],
  ])('day %i of the month is in the tax period: %s', (day, expected) => {
    expect(isBeyannameSeason(new Date(2026, 0, day, 23, 59))).toBe(expected);
  });
});

describe('keepLatestCount', () => {
  it.each([
    ['keep_latest', { keep_latest: 7 }, 7],
    ['keepLatest, as the wizard sends it', { keepLatest: 5 }, 5],
    ['keep_latest first when both are there', { keep_latest: 3, keepLatest: 9 }, 3],
    ['keepLatest when keep_latest is null', { keep_latest: null, keepLatest: 9 }, 9],
    ['nothing', {}, null],
    ['not a number', { keep_latest: '7' }, null],
    ['a negative count', { keep_latest: -3 }, null],
    ['a fraction', { keep_latest: 2.5 }, null],
    ['not a finite number', { keepLatest: Number.POSITIVE_INFINITY }, null],
    ['keepLatest when keep_latest is a text', { keep_latest: '7', keepLatest: 14 }, 14],
    ['keepLatest when keep_latest is zero', { keep_latest: 0, keepLatest: 4 }, 4],
    ['neither usable', { keep_latest: -1, keepLatest: 0 }, null],
    ['no record', null, null],
    ['a list', [7], null],
  ])('%s', (_name, retention, expected) => {
    expect(keepLatestCount(retention)).toBe(expected);
  });
});
