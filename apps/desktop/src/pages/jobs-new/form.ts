// The creation wizard's form and its rules, free of any screen.
import {
  nameForType,
  recommendedCron,
  type BackupJobType,
  type CreateBackupJobBodyInput,
  type ErpPresetId,
  type MissedPolicy,
  type SourceInput,
} from '@velmora/shared';
import { scheduleProblem } from './messages';

export type Step = 1 | 2 | 3 | 4;
export const LAST_STEP: Step = 4;
export type Mode = 'simple' | 'advanced';

export interface FormState {
  name: string;
  /** No input sets it; the summary shows "—" and the body carries none. */
  description: string;
  type: BackupJobType | null;
  sources: SourceInput[];
  cron: string;
  timezone: string;
  windowFrom: string;
  windowTo: string;
  /** Mbps; 0 means no limit. */
  bandwidthOffice: number;
  bandwidthAfter: number;
  missedPolicy: MissedPolicy;
  retentionKeepLatest: number;
  retentionKeepDaily: number;
}

export const INITIAL: Readonly<FormState> = {
  name: '',
  description: '',
  type: null,
  sources: [],
  cron: '0 0 22 * * *',
  timezone: 'Europe/Istanbul',
  windowFrom: '',
  windowTo: '',
  bandwidthOffice: 0,
  bandwidthAfter: 0,
  missedPolicy: 'run_on_startup',
  retentionKeepLatest: 14,
  retentionKeepDaily: 30,
};

export type SetField = <K extends keyof FormState>(key: K, value: FormState[K]) => void;

const isBlank = (text: string) => text.trim() === '';

/**
 * A type chosen on a card (default name of the type) or through a suggestion (its own name):
 * the name is filled only while it is still empty, the type's pattern replaces any cron,
 * and sources stay whatever they were.
 */
export function chooseType(form: FormState, type: BackupJobType, name: string | undefined = nameForType(type)): FormState {
  const cron = recommendedCron(type);
  return {
    ...form,
    type,
    name: isBlank(form.name) && name !== undefined ? name : form.name,
    cron: cron ?? form.cron,
  };
}

/** Whether "Next" may leave this step; an incomplete step holds without a message. */
export function canAdvance(step: Step, form: FormState): boolean {
  switch (step) {
    case 1:
      return form.type !== null;
    case 2:
      return form.sources.length > 0;
    case 3:
      // Only a pattern the host's scheduler takes: any other would fail the job at its next sync.
      return scheduleProblem(form.cron) === null;
    default:
      return true;
  }
}

/** The accounting-software preset a type's source form uses. */
export const ERP_PRESET_OF_TYPE: Readonly<Partial<Record<BackupJobType, ErpPresetId>>> = {
  logo: 'logo_tiger',
  mikro: 'mikro_run',
  eta: 'eta_v8',
  netsis: 'netsis_3',
};

export type SourceFormKind = 'folder' | 'erp' | 'database' | 'imap';

export function sourceFormOf(type: BackupJobType | null): SourceFormKind | null {
  if (type === null) return null;
  if (ERP_PRESET_OF_TYPE[type] !== undefined) return 'erp';
  if (type === 'database') return 'database';
  if (type === 'imap') return 'imap';
  if (type === 'folder' || type === 'system' || type === 'pst') return 'folder';
  return null;
}

/** How an added source is listed: its path, else install path, else database, else its JSON. */
export function sourceLabel(source: SourceInput): string {
  const fields = source as Record<string, unknown>;
  for (const key of ['path', 'installPath', 'database']) {
    const value = fields[key];
    if (typeof value === 'string' && value !== '') return value;
  }
  return JSON.stringify(source);
}

export const QUICK_PICKS: readonly { cron: string; label: string }[] = [
  { cron: '0 0 * * * *', label: 'Saat başı' },
  { cron: '0 0 */4 * * *', label: 'Her 4 saat' },
  { cron: '0 0 22 * * *', label: 'Her gün 22:00' },
  { cron: '0 0 22 * * 1', label: 'Haftada bir (Pzt 22:00)' },
];

export const MISSED_POLICIES: readonly { value: MissedPolicy; label: string }[] = [
  { value: 'run_on_startup', label: 'Açılınca hemen başlat (önerilen)' },
  { value: 'wait_next', label: 'Bir sonraki zamanlamayı bekle' },
  { value: 'notify', label: 'Bana bildir' },
];

export type BuildResult = { ok: true; body: CreateBackupJobBodyInput } | { ok: false; message: string };

/**
 * The creation body, in the order the service documents it. The name is sent without the
 * spaces around it; a window is sent only when both its ends are given.
 */
export function buildBody(form: FormState): BuildResult {
  if (form.type === null) return { ok: false, message: 'Görev türü seçilmedi' };
  if (isBlank(form.name)) return { ok: false, message: 'Görev adı zorunlu' };
  if (form.sources.length === 0) return { ok: false, message: 'En az bir kaynak ekleyin' };
  const hasWindow = form.windowFrom !== '' && form.windowTo !== '';
  return {
    ok: true,
    body: {
      name: form.name.trim(),
      type: form.type,
      sources: form.sources,
      schedule: {
        cron: form.cron,
        timezone: form.timezone,
        ...(hasWindow ? { window: { from: form.windowFrom, to: form.windowTo } } : {}),
        missedPolicy: form.missedPolicy,
      },
      retention: { keepLatest: form.retentionKeepLatest, keepDaily: form.retentionKeepDaily },
      bandwidth: { officeMbps: form.bandwidthOffice, afterHoursMbps: form.bandwidthAfter },
      enabled: true,
      status: 'active',
    },
  };
}
