import { describe, expect, it } from 'vitest';
import { supportContacts } from './supportContacts';

describe('supportContacts', () => {
  it.each([
    [{}, null],
    [{ VITE_SUPPORT_EMAIL: '   ' }, null],
    [{ VITE_SUPPORT_EMAIL: 'destek' }, null],
    [{ VITE_SUPPORT_EMAIL: 'a b@ofis.test' }, null],
    [{ VITE_SUPPORT_EMAIL: ' destek@ofis.test ' }, { href: 'mailto:destek@ofis.test', text: 'destek@ofis.test' }],
  ])('e-mail setting %j', (settings, email) => {
    expect(supportContacts(settings).email).toEqual(email);
  });

  it.each([
    [{}, null],
    [{ VITE_SUPPORT_FORM_URL: '' }, null],
    [{ VITE_SUPPORT_FORM_URL: 'https://ofis.test/iletisim' }, { href: 'https://ofis.test/iletisim', text: 'ofis.test/iletisim' }],
    [{ VITE_SUPPORT_FORM_URL: 'ofis.test/iletisim' }, { href: 'https://ofis.test/iletisim', text: 'ofis.test/iletisim' }],
    [{ VITE_SUPPORT_FORM_URL: 'https://ofis.test/' }, { href: 'https://ofis.test/', text: 'ofis.test' }],
    [{ VITE_SUPPORT_FORM_URL: 'javascript:alert(1)' }, null],
    [{ VITE_SUPPORT_FORM_URL: 'mailto:x@ofis.test' }, null],
    [{ VITE_SUPPORT_FORM_URL: 'https://' }, null],
  ])('form setting %j', (settings, form) => {
    expect(supportContacts(settings).form).toEqual(form);
  });
});
