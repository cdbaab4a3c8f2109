import type { BackupJobRunSerialized } from '@velmora/shared';
import { afterEach, describe, expect, it } from 'vitest';
import {
  activityGrid,
  alarmEntry,
  alarmRuns,
  dashboardFigures,
  displayName,
  dueWithinDay,
  formatRelative,
  greeting,
  latestRuns,
  runCounts,
  storageByType,
  successesLastDay,
  shortReason,
  trendBuckets,
} from './figures';
import { inZone, job, notPerformedRun, run } from './fixtures';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const at = (text: string) => Date.parse(text);

let zone: { restore: () => void } | null = null;
afterEach(() => {
  zone?.restore();
  zone = null;
});

describe('the last 24 hours', () => {
  it.each<[string, boolean, BackupJobRunSerialized['status'], string]>([
    ['a failure exactly 24 h ago', true, 'failed', '2026-03-09T12:00:00.000Z'],
    ['a warning exactly 24 h ago', true, 'warning', '2026-03-09T12:00:00.000Z'],
    ['a failure one millisecond earlier', false, 'failed', '2026-03-09T11:59:59.999Z'],
    ['a recent success', false, 'success', '2026-03-10T11:00:00.000Z'],
    ['a run still going', false, 'running', '2026-03-10T11:00:00.000Z'],
    ['a cancelled run', false, 'cancelled', '2026-03-10T11:00:00.000Z'],
    ['a failure with a start that does not parse', false, 'failed', 'dün akşam'],
  ])('%s: alarm %s', (_name, expected, status, startedAt) => {
    const r = run({ status, started_at: startedAt });
    expect(alarmRuns([r], NOW)).toEqual(expected ? [r] : []);
  });

  it('counts successes that started strictly later than 24 h ago', () => {
    const runs = [
      run({ started_at: '2026-03-09T12:00:00.000Z' }),
      run({ started_at: '2026-03-09T12:00:00.001Z' }),
      run({ started_at: '2026-03-10T11:59:00.000Z', status: 'warning' }),
    ];
    expect(successesLastDay(runs, NOW)).toBe(1);
  });

  it('names the job, the outcome and the run’s own reason in the banner entries', () => {
    const names = new Map([['job_1', 'Muhasebe']]);
    expect(alarmEntry(notPerformedRun(), names)).toEqual({
      outcome: 'Muhasebe başarısız',
      reason: 'Zamanlanmış çalıştırma yedekleme yapmadı',
    });
    expect(alarmEntry(run({ status: 'warning' }), names)).toEqual({ outcome: 'Muhasebe uyarı', reason: null });
    // A job beyond the fetched ones is named by its id.
    expect(alarmEntry(run({ status: 'failed', job_id: 'job_404' }), names)).toEqual({ outcome: 'job_404 başarısız', reason: null });
  });

  it.each<[string, string | null, string | null]>([
    ['a short reason as it is', 'disk dolu', 'disk dolu'],
    ['the first line of several', 'disk dolu\nkopia: exit status 1\n  at upload', 'disk dolu'],
    ['the first line that says anything', '\r\n   \r\nağ yok\r\nayrıntı', 'ağ yok'],
    ['exactly 120 characters uncut', 'x'.repeat(120), 'x'.repeat(120)],
    ['a long reason cut to 120 with an ellipsis', 'ş'.repeat(4000), `${'ş'.repeat(119)}…`],
    ['a character outside the BMP at the cut kept whole', `${'a'.repeat(118)}💾${'b'.repeat(10)}`, `${'a'.repeat(118)}💾…`],
    ['a separator inside the reason kept', 'kota · 2 GB aşıldı', 'kota · 2 GB aşıldı'],
    ['nothing but blanks as no reason', ' \n\t', null],
    ['no message as no reason', null, null],
  ])('a reason: %s', (_name, message, reason) => {
    expect(shortReason(message)).toBe(reason);
  });
});

describe('header', () => {
  it.each([
    ['2026-03-10T02:59:00.000Z', 'İyi geceler'],
    ['2026-03-10T03:00:00.000Z', 'Günaydın'],
    ['2026-03-10T08:59:00.000Z', 'Günaydın'],
    ['2026-03-10T09:00:00.000Z', 'İyi günler'],
    ['2026-03-10T14:59:00.000Z', 'İyi günler'],
    ['2026-03-10T15:00:00.000Z', 'İyi akşamlar'],
  ])('at %s (Istanbul time is 3 h ahead) greets with %s', (utc, expected) => {
    zone = inZone('Europe/Istanbul');
    expect(greeting(new Date(utc))).toBe(expected);
  });

  it.each([
    [{ name: 'Ayşe Yılmaz', email: 'ayse@ofis.com.tr' }, 'Ayşe Yılmaz'],
    [{ name: '', email: 'ayse@ofis.com.tr' }, 'ayse'],
    [{ name: null, email: null }, ''],
    [null, ''],
  ])('names %j as %j', (user, expected) => {
    expect(displayName(user)).toBe(expected);
  });
});

describe('formatRelative', () => {
  it.each([
    ['a time already past', '2026-03-10T11:59:00.000Z', 'geçti'],
    ['30 s from now', '2026-03-10T12:00:30.000Z', '1 dk sonra'],
    ['59 min', '2026-03-10T12:59:00.000Z', '59 dk sonra'],
    ['90 min (1.5 h rounds up)', '2026-03-10T13:30:00.000Z', '2 saat sonra'],
    ['23 h 59 min', '2026-03-11T11:59:00.000Z', '24 saat sonra'],
    ['30 h', '2026-03-11T18:00:00.000Z', '1 gün sonra'],
    ['a time that does not parse', 'yarın', '—'],
  ])('%s reads %j', (_name, text, expected) => {
    expect(formatRelative(text, NOW)).toBe(expected);
  });
});

describe('summary figures', () => {
  it('counts active jobs, the 7-day success share, the earliest next run and the uploaded total', () => {
    const jobs = [
      job({ id: 'a', name: 'Sabah', next_run_at: '2026-03-10T11:00:00.000Z' }),
      job({ id: 'b', status: 'paused', next_run_at: '2026-03-10T10:00:00.000Z', enabled: false }),
      job({ id: 'c', enabled: false }),
      job({ id: 'd', next_run_at: '2026-03-10T20:00:00.000Z' }),
    ];
    const runs = [
      run({ started_at: '2026-03-03T12:00:00.000Z', bytes_uploaded: '1024' }), // exactly 7 days: inside
      run({ started_at: '2026-03-09T12:00:00.000Z', bytes_uploaded: 'bozuk' }),
      run({ started_at: '2026-03-10T01:00:00.000Z', status: 'failed', bytes_uploaded: '1024' }),
      run({ started_at: '2026-03-03T11:59:59.999Z', status: 'failed', bytes_uploaded: null }), // outside
    ];
    const f = dashboardFigures(jobs, runs, NOW);
    expect(f.activeJobs).toBe(2);
    expect(f.success7d).toBe(67);
    // The disabled job's earlier time does not count; an overdue one reads "geçti".
    expect(f.nextRun).toEqual({ at: '2026-03-10T11:00:00.000Z', relative: 'geçti', name: 'Sabah' });
    expect(f.totalBytes).toBe('2048');
  });

  it('has no share, no next run and a zero total for an empty account', () => {
    const f = dashboardFigures([], [], NOW);
    expect([f.activeJobs, f.success7d, f.nextRun, f.totalBytes]).toEqual([0, null, null, '0']);
  });
});

describe('trend buckets', () => {
  type Case = {
    zone: string;
    now: string;
    first: string;
    last: string;
    runs: BackupJobRunSerialized[];
    expected: Record<string, { count: number; avgDur: number }>;
  };
  it.each<[string, Case]>([
    [
      'Istanbul after local midnight is on the new local day',
      {
        zone: 'Europe/Istanbul',
        now: '2026-03-10T22:30:00.000Z', // 01:30 on the 11th in Istanbul
        first: '2026-02-10',
        last: '2026-03-11',
        runs: [
          run({ started_at: '2026-03-10T21:30:00.000Z', duration_sec: 61 }), // 00:30 local on the 11th
          run({ started_at: '2026-03-11T00:10:00+03:00', duration_sec: null }), // counts as 0 s
          run({ started_at: '2026-03-10T21:40:00.000Z', duration_sec: 500, status: 'failed' }),
          run({ started_at: '2026-03-10T20:59:00.000Z', duration_sec: 30 }), // 23:59 local on the 10th
          run({ started_at: '2026-02-09T20:59:00.000Z' }), // 23:59 on the 9th, before the window
          run({ started_at: 'dün akşam' }), // on no day
        ],
        expected: {
          '2026-03-11': { count: 2, avgDur: 31 },
          '2026-03-10': { count: 1, avgDur: 30 },
          '2026-02-10': { count: 0, avgDur: 0 },
        },
      },
    ],
    [
      'New York in the evening is still on the local day',
      {
        zone: 'America/New_York',
        now: '2026-03-11T01:00:00.000Z', // 21:00 on the 10th in New York
        first: '2026-02-09',
        last: '2026-03-10',
        runs: [
          run({ started_at: '2026-03-11T00:30:00.000Z', duration_sec: 120 }), // 20:30 local
          run({ started_at: '2026-03-10T03:59:59.000Z', duration_sec: 30 }), // 23:59:59 on the 9th
        ],
        expected: { '2026-03-10': { count: 1, avgDur: 120 }, '2026-03-09': { count: 1, avgDur: 30 } },
      },
    ],
    [
      'New York after the autumn clock change neither skips nor repeats a day',
      {
        zone: 'America/New_York',
        now: '2026-11-06T04:30:00.000Z', // 23:30 EST on the 5th; 1 November was the change
        first: '2026-10-07',
        last: '2026-11-05',
        runs: [run({ started_at: '2026-11-01T05:30:00.000Z', duration_sec: 90 })], // 01:30 EDT
        expected: { '2026-11-01': { count: 1, avgDur: 90 } },
      },
    ],
    [
      'Adelaide half an hour past midnight on the morning summer time ends',
      {
        zone: 'Australia/Adelaide',
        now: '2026-04-04T14:00:00.000Z', // 00:30 ACDT on the 5th
        first: '2026-03-07',
        last: '2026-04-05',
        runs: [
          run({ started_at: '2026-04-04T13:45:00.000Z', duration_sec: 40 }), // 00:15 on the 5th
          run({ started_at: '2026-04-04T13:15:00.000Z', duration_sec: 20 }), // 23:45 on the 4th
        ],
        expected: { '2026-04-05': { count: 1, avgDur: 40 }, '2026-04-04': { count: 1, avgDur: 20 } },
      },
    ],
  ])('%s', (_name, c) => {
    zone = inZone(c.zone);
    const buckets = trendBuckets(c.runs, at(c.now));
    expect(buckets).toHaveLength(30);
    expect([buckets[0]!.day, buckets[29]!.day]).toEqual([c.first, c.last]);
    expect(new Set(buckets.map((b) => b.day)).size).toBe(30);
    for (const [day, figures] of Object.entries(c.expected)) {
      expect(buckets.find((b) => b.day === day), day).toEqual({ day, ...figures });
    }
  });
});

describe('seven-day activity', () => {
  it('takes the first run of the local day in list order', () => {
    zone = inZone('Europe/Istanbul');
    const now = at('2026-03-10T22:30:00.000Z'); // 01:30 on the 11th in Istanbul
    const jobs = [job({ id: 'a' }), job({ id: 'b' })];
    const runs = [
      run({ job_id: 'a', started_at: '2026-03-10T21:15:00.000Z', status: 'warning' }), // 00:15 on the 11th
      run({ job_id: 'a', started_at: '2026-03-10T22:00:00.000Z', status: 'success' }), // later, but second in the list
      run({ job_id: 'a', started_at: '2026-03-05T09:00:00.000Z', status: 'failed' }),
      notPerformedRun({ job_id: 'a', started_at: '2026-03-05T22:00:00.000Z' }), // 01:00 on the 6th
      run({ job_id: 'a', started_at: '2026-03-04T20:59:00.000Z', status: 'success' }), // 23:59 on the 4th, eight days back
      run({ job_id: 'a', started_at: 'dün akşam', status: 'failed' }), // on no day
      run({ job_id: 'b', started_at: '2026-03-08T09:00:00.000Z', status: 'running' }),
      run({ job_id: 'x', started_at: '2026-03-09T09:00:00.000Z', status: 'failed' }),
    ];
    const grid = activityGrid(jobs, runs, now);
    expect(grid.map((row) => row.job.id)).toEqual(['a', 'b']);
    expect(grid[0]!.cells.map((c) => c.date)).toEqual([
      '2026-03-05',
      '2026-03-06',
      '2026-03-07',
      '2026-03-08',
      '2026-03-09',
      '2026-03-10',
      '2026-03-11',
    ]);
    expect(grid.map((row) => row.cells.map((c) => c.level))).toEqual([
      ['fail', 'fail', 'empty', 'empty', 'empty', 'empty', 'warn'],
      ['empty', 'empty', 'empty', 'pending', 'empty', 'empty', 'empty'],
    ]);
    // The counts under the grid take every fetched run, also older ones and other jobs'.
    expect(runCounts(runs)).toEqual({ success: 2, warning: 1, failed: 4 });
  });
});

describe('storage by type', () => {
  const jobs = [job({ id: 'l', type: 'logo' }), job({ id: 'f', type: 'folder' }), job({ id: 'f2', type: 'folder' })];

  it('sums uploaded bytes per type of the fetched jobs, largest first', () => {
    const totals = storageByType(jobs, [
      run({ job_id: 'f', bytes_uploaded: '1000' }),
      run({ job_id: 'l', bytes_uploaded: '3000' }),
      run({ job_id: 'f2', bytes_uploaded: '1500' }),
      run({ job_id: 'f', bytes_uploaded: '12abc' }),
      run({ job_id: 'f', bytes_uploaded: null }),
      run({ job_id: 'beyond-the-first-100', bytes_uploaded: '99999' }),
    ]);
    expect(totals.map(({ type, bytes }) => [type, bytes])).toEqual([
      ['logo', '3000'],
      ['folder', '2500'],
    ]);
    expect(totals[0]!.share).toBeCloseTo(54.545, 2);
    expect(totals[1]!.share).toBeCloseTo(45.455, 2);
  });

  it('lists types whose runs uploaded nothing, with no share', () => {
    const totals = storageByType(jobs, [run({ job_id: 'l', bytes_uploaded: '0' })]);
    expect(totals).toEqual([{ type: 'logo', bytes: '0', share: 0 }]);
    expect(storageByType(jobs, [run({ job_id: 'l', bytes_uploaded: 'x' })])).toEqual([]);
  });
});

describe('lists', () => {
  it('keeps enabled jobs due by this time tomorrow, overdue ones too, the first five by time', () => {
    const due = (id: string, nextRunAt: string | null, enabled = true) => job({ id, next_run_at: nextRunAt, enabled });
    const jobs = [
      due('late', '2026-03-11T12:00:00.001Z'),
      due('edge', '2026-03-11T12:00:00.000Z'),
      due('off', '2026-03-10T13:00:00.000Z', false),
      due('none', null),
      due('overdue', '2026-03-09T22:00:00.000Z'),
      due('t3', '2026-03-10T15:00:00.000Z'),
      due('t1', '2026-03-10T13:00:00.000Z'),
      due('t2', '2026-03-10T14:00:00.000Z'),
      due('t4', '2026-03-10T16:00:00.000Z'),
    ];
    expect(dueWithinDay(jobs, NOW).map((j) => j.id)).toEqual(['overdue', 't1', 't2', 't3', 't4']);
    expect(dueWithinDay(jobs.slice(0, 2), NOW).map((j) => j.id)).toEqual(['edge']);
  });

  it('shows the eight latest runs, newest first', () => {
    const runs = [3, 9, 0, 7, 1, 8, 2, 6, 4, 5].map((i) => run({ id: `r${i}`, started_at: `2026-03-0${i}T08:00:00.000Z` }));
    expect(latestRuns(runs).map((r) => r.id)).toEqual(['r9', 'r8', 'r7', 'r6', 'r5', 'r4', 'r3', 'r2']);
  });
});
