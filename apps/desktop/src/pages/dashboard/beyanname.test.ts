import { afterEach, describe, expect, it } from 'vitest';
import { buildBeyanname } from './beyanname';
import { inZone, job } from './fixtures';

let zone: { restore: () => void } | null = null;
afterEach(() => zone?.restore());

describe('buildBeyanname', () => {
  it.each([
    ['a leap February', 'Europe/Istanbul', '2028-02-29T12:00:00.000Z', ['26 Şubat', '26 Şubat', '15 Şubat', '15 Şubat']],
    // 01:30 on 1 March in Istanbul, still February in UTC: the local month counts.
    ['the first night of March in Istanbul', 'Europe/Istanbul', '2028-02-29T22:30:00.000Z', ['26 Mart', '26 Mart', '15 Mart', '15 Mart']],
    // 22:00 on 29 February in New York, already March in UTC.
    ['the last evening of February in New York', 'America/New_York', '2028-03-01T03:00:00.000Z', ['26 Şubat', '26 Şubat', '15 Şubat', '15 Şubat']],
    ['a date after both deadlines', 'Europe/Istanbul', '2026-08-31T09:00:00.000Z', ['26 Ağustos', '26 Ağustos', '15 Ağustos', '15 Ağustos']],
    ['December', 'Europe/Istanbul', '2026-12-01T09:00:00.000Z', ['26 Aralık', '26 Aralık', '15 Aralık', '15 Aralık']],
  ])('dates %s in the current local month', (_name, tz, now, dates) => {
    zone = inZone(tz);
    const periods = buildBeyanname([], new Date(now));
    expect(periods.map((p) => p.label)).toEqual(['KDV beyannamesi', 'Muhtasar prim', 'Geçici vergi', 'e-Defter']);
    expect(periods.map((p) => p.date)).toEqual(dates);
  });

  it.each([
    ['no jobs', [], ['pending', 'pending', 'pending', 'pending']],
    [
      'backed-up Logo and Mikro, and an Eta job whose last run succeeded',
      [
        job({ type: 'logo', last_run_status: 'success' }),
        job({ type: 'mikro', last_run_status: 'success' }),
        job({ type: 'eta', last_run_status: 'success' }),
      ],
      ['ok', 'ok', 'warn', 'pending'],
    ],
    [
      'Logo and Mikro jobs whose last runs did not succeed',
      [job({ type: 'logo', last_run_status: 'failed' }), job({ type: 'mikro', last_run_status: null })],
      ['pending', 'pending', 'pending', 'pending'],
    ],
  ])('with %s', (_name, jobs, statuses) => {
    const periods = buildBeyanname(jobs, new Date('2026-03-10T12:00:00.000Z'));
    expect(periods.map((p) => p.status)).toEqual(statuses);
    const hints = periods.map((p) => p.hint);
    expect(hints[3]).toBe('→ Henüz yedek görev yok');
    if (statuses[0] === 'ok') expect(hints).toEqual(['✓ Logo Tiger yedeği güncel', '✓ Mikro yedeği güncel', '⚠ Eta yedeğini kontrol edin', '→ Henüz yedek görev yok']);
    else expect(hints.slice(0, 3)).toEqual(['→ Logo Tiger yedeği henüz yok', '→ Mikro yedeği henüz yok', '→ Eta yedeği henüz yok']);
  });
});
