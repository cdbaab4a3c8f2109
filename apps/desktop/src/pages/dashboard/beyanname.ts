// Readiness of the month's tax filings: accountants back up the ledger programs before the
// deadlines on the 15th and the 26th. The texts are Turkish in both languages.
import type { BackupJobSerialized } from '@velmora/shared';

export type BeyannameStatus = 'ok' | 'warn' | 'pending';

export interface BeyannamePeriod {
  label: string;
  /** Day and month name of the current local month, e.g. "26 Şubat". */
  date: string;
  status: BeyannameStatus;
  hint: string;
}

type Job = Pick<BackupJobSerialized, 'type' | 'last_run_status'>;

function dayOfMonth(now: Date, day: number): string {
  return new Date(now.getFullYear(), now.getMonth(), day).toLocaleDateString('tr-TR', { day: 'numeric', month: 'long' });
}

function backedUp(jobs: readonly Job[], type: string): boolean {
  return jobs.some((job) => job.type === type && job.last_run_status === 'success');
}

function period(label: string, now: Date, day: number, status: BeyannameStatus, hint: string): BeyannamePeriod {
  return { label, date: dayOfMonth(now, day), status, hint };
}

/** The four filings of the current local month; past dates of the month stay as they are. */
export function buildBeyanname(jobs: readonly Job[], now: Date): BeyannamePeriod[] {
  return [
    backedUp(jobs, 'logo')
      ? period('KDV beyannamesi', now, 26, 'ok', '✓ Logo Tiger yedeği güncel')
      : period('KDV beyannamesi', now, 26, 'pending', '→ Logo Tiger yedeği henüz yok'),
    backedUp(jobs, 'mikro')
      ? period('Muhtasar prim', now, 26, 'ok', '✓ Mikro yedeği güncel')
      : period('Muhtasar prim', now, 26, 'pending', '→ Mikro yedeği henüz yok'),
    // An Eta job asks for a look whatever its runs say.
    jobs.some((job) => job.type === 'eta')
      ? period('Geçici vergi', now, 15, 'warn', '⚠ Eta yedeğini kontrol edin')
      : period('Geçici vergi', now, 15, 'pending', '→ Eta yedeği henüz yok'),
    period('e-Defter', now, 15, 'pending', '→ Henüz yedek görev yok'),
  ];
}
