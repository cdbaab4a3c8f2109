import { formatDateTime, type DesktopLocale } from '../../i18n';

/** A service time as local date and time; "—" without one, the text itself when it is no time. */
export function localDateTime(value: string | null | undefined, locale: DesktopLocale): string {
  if (!value) return '—';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : formatDateTime(date, locale);
}
