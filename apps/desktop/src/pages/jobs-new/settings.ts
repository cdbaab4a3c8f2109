// Build-time settings of the creation wizard.
import { DOCS_SITE_BASE, erpPresetsFor } from '@velmora/shared';

function setting(value: unknown, fallback: string): string {
  return (typeof value === 'string' ? value.trim() : '') || fallback;
}

/** The mail server the IMAP form starts with (VITE_DEFAULT_IMAP_HOST). */
export const DEFAULT_IMAP_HOST = setting(import.meta.env.VITE_DEFAULT_IMAP_HOST, 'imap.gmail.com');

/** The documentation site the presets' help links point into (VITE_DOCS_SITE_URL). */
export const DOCS_SITE_URL = setting(import.meta.env.VITE_DOCS_SITE_URL, DOCS_SITE_BASE);

export const WIZARD_ERP_PRESETS = erpPresetsFor(DOCS_SITE_URL);
