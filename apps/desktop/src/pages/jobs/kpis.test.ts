import { describe, expect, it } from 'vitest';
import { computeJobKpis } from './kpis';
import { jobRecord } from './jobFixture';

describe('job figures', () => {
  it('read nothing over no rows', () => {
    expect(computeJobKpis([])).toEqual({ active: 0, successValue: '—', successPct: null, nextRun: null, totalBytes: '0' });
  });

  it.each([
    [
      'active means enabled and status active',
      [
        jobRecord({ enabled: true, status: 'active' }),
        jobRecord({ enabled: false, status: 'active' }),
        jobRecord({ enabled: true, status: 'paused' }),
        jobRecord({ enabled: true, status: 'active' }),
      ],
      { active: 2 },
    ],
    [
      'success sums the counters of every row',
      [jobRecord({ run_count_success: 6, run_count_total: 7 }), jobRecord({ run_count_success: 0, run_count_total: 0 })],
      { successValue: '6 / 7', successPct: 86 },
    ],
    ['two of three rounds to 67', [jobRecord({ run_count_success: 2, run_count_total: 3 })], { successPct: 67 }],
    ['a half rounds up', [jobRecord({ run_count_success: 1, run_count_total: 8 })], { successPct: 13 }],
    [
      'rows without any counted run',
      [jobRecord(), jobRecord({ enabled: false })],
      { successValue: '—', successPct: 0 },
    ],
    [
      'successes without a total still read 0 %',
      [jobRecord({ run_count_success: 3, run_count_total: 0 })],
      { successValue: '—', successPct: 0 },
    ],
    [
      'sizes sum the whole-number texts only',
      [
        jobRecord({ last_run_size_bytes: '1024' }),
        jobRecord({ last_run_size_bytes: null }),
        jobRecord({ last_run_size_bytes: '12.5' as never }),
        jobRecord({ last_run_size_bytes: '2048' }),
      ],
      { totalBytes: '3072' },
    ],
    ['rows without sizes', [jobRecord(), jobRecord()], { totalBytes: '0' }],
  ] as const)('%s', (_, rows, expected) => {
    expect(computeJobKpis(rows)).toMatchObject(expected);
  });

  it('take the enabled job whose next run comes first in plain text order', () => {
    const rows = [
      jobRecord({ name: 'sonra', next_run_at: '2026-03-10T19:00:00.000Z' }),
      jobRecord({ name: 'kapalı', enabled: false, next_run_at: '2026-01-01T00:00:00.000Z' }),
      jobRecord({ name: 'boş', next_run_at: '' }),
      jobRecord({ name: 'yok', next_run_at: null }),
      jobRecord({ name: 'önce', next_run_at: '2026-03-09T19:00:00.000Z' }),
      jobRecord({ name: 'eşit ama sonra gelen', next_run_at: '2026-03-09T19:00:00.000Z' }),
    ];
    expect(computeJobKpis(rows).nextRun).toEqual({ at: '2026-03-09T19:00:00.000Z', name: 'önce' });
    expect(computeJobKpis(rows.slice(1, 4)).nextRun).toBeNull();
  });

  it('count odd counters as nothing', () => {
    const odd = jobRecord({ run_count_success: '5' as never, run_count_total: undefined as never });
    expect(computeJobKpis([odd, jobRecord({ run_count_success: 1, run_count_total: 2 })])).toMatchObject({
      successValue: '1 / 2',
      successPct: 50,
    });
  });
});
