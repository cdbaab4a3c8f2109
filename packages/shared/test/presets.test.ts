import { describe, expect, it } from 'vitest';
import { BACKUP_JOB_TYPE_CARDS, backupJobTypeSchema, ERP_PRESETS, erpPresetSourceSchema } from '../src/index';

describe('backup-job presets', () => {
  it('offer one card per job type, the unreleased ones marked soon and never popular', () => {
    expect(BACKUP_JOB_TYPE_CARDS.map((card) => card.type).sort()).toEqual([...backupJobTypeSchema.options].sort());
    for (const card of BACKUP_JOB_TYPE_CARDS) if (card.soon) expect(card.popular, card.type).toBe(false);
  });

  it.each(Object.entries(ERP_PRESETS))('%s fills a source the creation rules accept', (id, preset) => {
    expect(preset.id).toBe(id);
    const source = { kind: preset.id, installPath: preset.defaultInstallPath, database: 'DB' };
    expect(erpPresetSourceSchema.parse(source)).toEqual(source);
    for (const path of preset.altInstallPaths) expect(erpPresetSourceSchema.safeParse({ ...source, installPath: path }).success).toBe(true);
    // the native scheduler accepts six-field patterns only
    expect(preset.recommendedSchedule.cron.split(' ')).toHaveLength(6);
    expect(preset.helpUrl).toMatch(/^https:\/\/[^/]+\/tr\/yedek-tur\/[a-z0-9-]+$/);
  });

  it('keeps Windows paths with single backslashes', () => {
    expect(ERP_PRESETS.logo_tiger.defaultInstallPath).toBe(String.raw`C:\Logo\Tiger3`);
    expect(ERP_PRESETS.eta_v8.database.instanceHint).toBe(String.raw`localhost\SQLEXPRESS veya localhost\ETASQL`);
  });
});
