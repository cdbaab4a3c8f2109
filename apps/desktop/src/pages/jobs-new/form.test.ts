import { describe, expect, it } from 'vitest';
import { createBackupJobBodySchema, INDUSTRY_HINTS, type SourceInput } from '@velmora/shared';
import { buildBody, canAdvance, chooseType, INITIAL, sourceFormOf, sourceLabel, type FormState, type Step } from './form';

const FOLDER: SourceInput = { kind: 'folder', path: 'C:\\Belgeler' };
const LOGO: SourceInput = { kind: 'logo_tiger', installPath: 'C:\\Logo\\Tiger3', database: 'LOGO_PROD' };
const form = (over: Partial<FormState> = {}): FormState => ({ ...INITIAL, ...over });

describe('buildBody', () => {
  it.each([
    ['no type, no name, no source', form(), 'Görev türü seçilmedi'],
    ['no type', form({ name: 'A', sources: [FOLDER] }), 'Görev türü seçilmedi'],
    ['no name, no source', form({ type: 'folder' }), 'Görev adı zorunlu'],
    ['a blank name', form({ type: 'folder', name: '   ', sources: [FOLDER] }), 'Görev adı zorunlu'],
    ['no source', form({ type: 'folder', name: 'A' }), 'En az bir kaynak ekleyin'],
  ])('refuses a form with %s', (_, input, message) => {
    expect(buildBody(input)).toEqual({ ok: false, message });
  });

  it('writes the body in the documented key order with the fixed retention, state and no extras', () => {
    const result = buildBody(
      form({
        type: 'logo',
        name: '  Logo Yedek ',
        description: 'not sent',
        sources: [LOGO, FOLDER],
        windowFrom: '18:00',
        windowTo: '06:00',
        bandwidthOffice: 20,
        missedPolicy: 'notify',
      }),
    );
    if (!result.ok) throw new Error(result.message);
    const body = result.body as Record<string, unknown>;
    expect(Object.keys(body)).toEqual(['name', 'type', 'sources', 'schedule', 'retention', 'bandwidth', 'enabled', 'status']);
    expect(Object.keys(body.schedule as object)).toEqual(['cron', 'timezone', 'window', 'missedPolicy']);
    expect(body).toEqual({
      name: 'Logo Yedek',
      type: 'logo',
      sources: [LOGO, FOLDER],
      schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', window: { from: '18:00', to: '06:00' }, missedPolicy: 'notify' },
      retention: { keepLatest: 14, keepDaily: 30 },
      bandwidth: { officeMbps: 20, afterHoursMbps: 0 },
      enabled: true,
      status: 'active',
    });
    // what the creation rules make of it is what goes out, in the same order
    expect(JSON.stringify(createBackupJobBodySchema.parse(body))).toBe(JSON.stringify(body));
  });

  it.each([
    ['only the start', '18:00', ''],
    ['only the end', '', '06:00'],
    ['neither', '', ''],
  ])('sends no window with %s of it', (_, windowFrom, windowTo) => {
    const result = buildBody(form({ type: 'folder', name: 'A', sources: [FOLDER], windowFrom, windowTo }));
    expect(result.ok && Object.keys(result.body.schedule)).toEqual(['cron', 'timezone', 'missedPolicy']);
  });
});

describe('choosing a type', () => {
  it('fills the name only while it is empty and replaces any cron with the type pattern', () => {
    const chosen = chooseType(form({ cron: '0 15 3 * * *' }), 'eta');
    expect(chosen).toMatchObject({ type: 'eta', name: 'Eta:V8 Yedek', cron: '0 30 21 * * *' });
    const again = chooseType({ ...chosen, sources: [LOGO] }, 'imap');
    expect(again).toMatchObject({ type: 'imap', name: 'Eta:V8 Yedek', cron: '0 0 */6 * * *', sources: [LOGO] });
  });

  it('gives a suggestion its own name and the schedule of its type, not of its text', () => {
    const belgelerim = INDUSTRY_HINTS.find((h) => h.id === 'belgelerim')!;
    expect(chooseType(form(), belgelerim.pickType, belgelerim.presetName)).toMatchObject({
      type: 'folder',
      name: 'Belgelerim Yedek',
      cron: '0 0 19 * * *',
    });
    const wp = INDUSTRY_HINTS.find((h) => h.id === 'wp_woo')!;
    expect(chooseType(form({ name: 'Site' }), wp.pickType, wp.presetName).name).toBe('Site');
  });

  it('keeps name and cron for a type without defaults', () => {
    expect(chooseType(form({ cron: '0 0 1 * * *' }), 'vm')).toMatchObject({ type: 'vm', name: '', cron: '0 0 1 * * *' });
  });

  it.each([
    ['folder', 'folder'],
    ['system', 'folder'],
    ['pst', 'folder'],
    ['logo', 'erp'],
    ['netsis', 'erp'],
    ['database', 'database'],
    ['imap', 'imap'],
    ['vm', null],
  ] as const)('%s gets the %s source form', (type, kind) => {
    expect(sourceFormOf(type)).toBe(kind);
  });
});

describe('moving on', () => {
  it.each<[Step, Partial<FormState>, boolean]>([
    [1, {}, false],
    [1, { type: 'folder' }, true],
    [2, { type: 'folder' }, false],
    [2, { sources: [FOLDER] }, true],
    [3, { cron: '' }, false],
    [3, { cron: '   ' }, false],
    [3, { cron: 'her gece' }, false],
    [3, { cron: '0 0 22 * * 8' }, false],
    [3, { cron: '0 0 22 * * 1' }, true],
    [3, { cron: ' @daily ' }, true],
    [4, {}, true],
  ])('step %i with %j: %s', (step, over, allowed) => {
    expect(canAdvance(step, form(over))).toBe(allowed);
  });
});

describe('listing an added source', () => {
  it.each<[SourceInput, string]>([
    [FOLDER, 'C:\\Belgeler'],
    [LOGO, 'C:\\Logo\\Tiger3'],
    [{ kind: 'postgres', host: 'localhost', database: 'muhasebe' }, 'muhasebe'],
    [
      { kind: 'imap', host: 'imap.gmail.com', username: 'ofis@ornek.com.tr', port: 993, ssl: true },
      '{"kind":"imap","host":"imap.gmail.com","username":"ofis@ornek.com.tr","port":993,"ssl":true}',
    ],
  ])('%j reads %s', (source, label) => {
    expect(sourceLabel(source)).toBe(label);
  });
});
