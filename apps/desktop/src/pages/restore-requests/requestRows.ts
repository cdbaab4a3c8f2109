// How the restore-requests page reads its rows: counters, cell texts, the answer's note rule.
import type { RestoreRequestSerialized, RestoreRequestStatus } from '../../lib/api/restoreRequests';
import { formatDateTime, type DesktopLocale } from '../../i18n';
import { cutText } from '../../lib/cutText';

export const LIST_LIMIT = 100;
export const NOTE_MAX = 500;
export const REJECT_NOTE_MIN = 5;
const DAY_MS = 24 * 60 * 60 * 1000;

export interface RequestKpis {
  pending: number;
  last24h: number;
  accepted: number;
  completed: number;
}

/** Counters over the rows as loaded; a request dated in the future counts as recent. */
export function computeKpis(rows: readonly RestoreRequestSerialized[], nowMs: number): RequestKpis {
  const kpis: RequestKpis = { pending: 0, last24h: 0, accepted: 0, completed: 0 };
  for (const row of rows) {
    if (row.status === 'pending') kpis.pending += 1;
    if (row.status === 'accepted') kpis.accepted += 1;
    if (row.status === 'completed') kpis.completed += 1;
    const at = Date.parse(row.requestedAt);
    if (Number.isFinite(at) && nowMs - at <= DAY_MS) kpis.last24h += 1;
  }
  return kpis;
}

export const STATUS_BADGE_CLS: Record<RestoreRequestStatus, string> = {
  pending: 'border-amber-200 bg-amber-50 text-amber-800',
  accepted: 'border-emerald-200 bg-emerald-50 text-emerald-800',
  rejected: 'border-red-200 bg-red-50 text-red-800',
  completed: 'border-blue-200 bg-blue-50 text-blue-800',
  expired: 'border-neutral-200 bg-neutral-100 text-neutral-600',
};

/** Long ids show their first 8 characters (code points); the drawer shows them whole. */
export function shortId(id: string): string {
  return Array.from(id).length > 10 ? cutText(id, 9) : id;
}

export function truncate(text: string | null | undefined, limit = 80): string {
  if (!text) return '—';
  return cutText(text, limit);
}

/** Local date and time; a time the service sent unreadable shows as "—", never as "Invalid Date". */
export function formatWhen(value: string | null | undefined, locale: DesktopLocale): string {
  if (!value || !Number.isFinite(Date.parse(value))) return '—';
  return formatDateTime(value, locale);
}

export type RespondMode = 'accept' | 'reject';

export interface NoteCheck {
  /** What is sent: the note without surrounding blanks, or null when that is empty. */
  notes: string | null;
  valid: boolean;
  /** The "at least 5 characters" line shows only once something was typed. */
  showRequired: boolean;
}

export function checkNote(mode: RespondMode, note: string): NoteCheck {
  const trimmed = note.trim();
  const notes = trimmed === '' ? null : trimmed;
  if (trimmed.length > NOTE_MAX) return { notes, valid: false, showRequired: false };
  if (mode === 'accept') return { notes, valid: true, showRequired: false };
  const longEnough = trimmed.length >= REJECT_NOTE_MIN;
  return { notes, valid: longEnough, showRequired: trimmed.length > 0 && !longEnough };
}
