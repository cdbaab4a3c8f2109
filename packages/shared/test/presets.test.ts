import { describe, expect, it } from 'vitest';
import {
  BACKUP_JOB_TYPE_CARDS,
  backupJobTypeSchema,
  en,
  ERP_PRESETS,
  erpPresetSourceSchema,
  erpPresetsFor,
  INDUSTRY_HINTS,
  nameForType,
  recommendedCron,
  tr,
} from '../src/index';

function lookup(catalogue: object, key: string): unknown {
  return key.split('.').reduce<unknown>((node, name) => (node as Record<string, unknown> | undefined)?.[name], catalogue);
}

describe('backup-job presets', () => {
  it('offer one card per job type, the unreleased ones marked soon and never popular', () => {
    expect(BACKUP_JOB_TYPE_CARDS.map((card) => card.type).sort()).toEqual([...backupJobTypeSchema.options].sort());
    for (const card of BACKUP_JOB_TYPE_CARDS) if (card.soon) expect(card.popular, card.type).toBe(false);
  });

  it('give every offered type a default name and a six-field schedule, and the others neither', () => {
    for (const { type, soon } of BACKUP_JOB_TYPE_CARDS) {
      if (soon) {
        expect([nameForType(type), recommendedCron(type)], type).toEqual([undefined, undefined]);
      } else {
        expect(nameForType(type), type).toBeTruthy();
        // the native scheduler accepts six-field patterns only
        expect(recommendedCron(type)?.split(' '), type).toHaveLength(6);
      }
    }
  });

  it('suggest only offered types, with texts in both catalogues', () => {
    const offered = new Set(BACKUP_JOB_TYPE_CARDS.filter((c) => !c.soon).map((c) => c.type));
    expect(new Set(INDUSTRY_HINTS.map((h) => h.id)).size).toBe(INDUSTRY_HINTS.length);
    for (const hint of INDUSTRY_HINTS) {
      expect(offered.has(hint.pickType), hint.id).toBe(true);
      for (const catalogue of [tr, en]) {
        expect(typeof lookup(catalogue, hint.labelKey), hint.labelKey).toBe('string');
        expect(typeof lookup(catalogue, hint.bodyKey), hint.bodyKey).toBe('string');
      }
    }
  });

  it.each(Object.entries(ERP_PRESETS))('%s fills a source the creation rules accept', (id, preset) => {
    expect(preset.id).toBe(id);
    const source = { kind: preset.id, installPath: preset.defaultInstallPath, database: 'DB' };
    expect(erpPresetSourceSchema.parse(source)).toEqual(source);
    for (const path of preset.altInstallPaths) expect(erpPresetSourceSchema.safeParse({ ...source, installPath: path }).success).toBe(true);
    expect(preset.recommendedSchedule.cron.split(' ')).toHaveLength(6);
    expect(preset.helpUrl).toMatch(/^https:\/\/[^/]+\/tr\/yedek-tur\/[a-z0-9-]+$/);
  });

  it('point the help links below the documentation site they are built for', () => {
    const presets = erpPresetsFor('https://yardim.ornek.com.tr/');
    expect(presets.logo_tiger.helpUrl).toBe('https://yardim.ornek.com.tr/tr/yedek-tur/logo-tiger');
    expect(presets.mikro_fly.helpUrl).toBe('https://yardim.ornek.com.tr/tr/yedek-tur/mikro-fly');
    expect(presets.netsis_3.productName).toBe(ERP_PRESETS.netsis_3.productName);
  });

  it('keeps Windows paths with single backslashes', () => {
    expect(ERP_PRESETS.logo_tiger.defaultInstallPath).toBe(String.raw`C:\Logo\Tiger3`);
    expect(ERP_PRESETS.eta_v8.database.instanceHint).toBe(String.raw`localhost\SQLEXPRESS veya localhost\ETASQL`);
  });
});
