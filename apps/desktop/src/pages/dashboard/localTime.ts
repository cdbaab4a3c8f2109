import { formatDateTime, type DesktopLocale } from '../../i18n';
import { timeOf } from './calendar';

/** "21:05" (or "09:05 PM" in English) in the machine's time zone; "—" for a time that does not parse. */
export function localTime(at: string | null, locale: DesktopLocale): string {
  const ms = timeOf(at);
  return Number.isNaN(ms) ? '—' : formatDateTime(ms, locale, { hour: '2-digit', minute: '2-digit' });
}
