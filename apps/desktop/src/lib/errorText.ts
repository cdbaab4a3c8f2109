import type { TranslateFn } from '../i18n';
import { DesktopApiError } from './api/client';

/** The text to show for a thrown value: an error's message, anything else as text. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The same for a screen: a refusal that the service client made itself is said in the
 * interface's language; the service's own messages and everything else stay as they came.
 */
export function shownErrorText(error: unknown, t: TranslateFn): string {
  if (error instanceof DesktopApiError && error.code === 'API_INVALID_ID') {
    return t('desktop.errors.invalidId', { id: JSON.stringify(error.details?.id ?? '') });
  }
  return errorText(error);
}
