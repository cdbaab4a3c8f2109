// The operator's support contacts are build settings (VITE_SUPPORT_EMAIL, VITE_SUPPORT_FORM_URL):
// a build made for no operator shows none rather than an address nobody reads.

export interface SupportLink {
  /** What the link opens. */
  href: string;
  /** What the page shows. */
  text: string;
}

export interface SupportContacts {
  email: SupportLink | null;
  form: SupportLink | null;
}

export interface SupportSettings {
  VITE_SUPPORT_EMAIL?: unknown;
  VITE_SUPPORT_FORM_URL?: unknown;
}

const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function setting(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function emailLink(value: string): SupportLink | null {
  return EMAIL_RE.test(value) ? { href: `mailto:${value}`, text: value } : null;
}

/** An http(s) address; one written without a scheme is taken as https. Shown without the scheme. */
function formLink(value: string): SupportLink | null {
  if (value === '') return null;
  const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(value) ? value : `https://${value}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if ((url.protocol !== 'https:' && url.protocol !== 'http:') || url.hostname === '') return null;
  const text = url.href.replace(/^https?:\/\//, '').replace(/\/$/, '');
  return { href: url.href, text };
}

/** The contacts of a build; a setting that is missing or not an address counts as unset. */
export function supportContacts(settings: SupportSettings): SupportContacts {
  return {
    email: emailLink(setting(settings.VITE_SUPPORT_EMAIL)),
    form: formLink(setting(settings.VITE_SUPPORT_FORM_URL)),
  };
}

// Named one by one, so that the build inlines these settings and no other.
export const SUPPORT_CONTACTS: SupportContacts = supportContacts({
  VITE_SUPPORT_EMAIL: import.meta.env.VITE_SUPPORT_EMAIL,
  VITE_SUPPORT_FORM_URL: import.meta.env.VITE_SUPPORT_FORM_URL,
});
