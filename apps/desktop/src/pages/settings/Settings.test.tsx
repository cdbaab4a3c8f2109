import { screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/env', () => ({ API_BASE_URL: 'https://api.test/v1', isDesktopShell: () => false }));

import { renderScreen, stubService, type ServiceReply } from '../../../test/screen';
import { CATALOGUES } from '../../i18n';
import { useAuthStore } from '../../store/auth';
import { snapshotRecord } from '../snapshots/snapshotFixture';
import { Settings, SupportCard } from './Settings';

const en = CATALOGUES.en.desktop.settings;

type Reply = ServiceReply;
let requests: string[];
let reply: () => Reply | Promise<Reply>;

beforeEach(() => {
  reply = () => ({ status: 200, body: { data: [] } });
  ({ requests } = stubService(() => reply()));
  useAuthStore.setState({ accessToken: 'token', isAuthenticated: true });
});
afterEach(() => {
  vi.unstubAllGlobals();
  useAuthStore.getState().clear();
});

const usage = () => within(screen.getByTestId('settings-usage'));

describe('Settings: usage', () => {
  it('adds up the sizes of the records (at most 100) and shows how many there are', async () => {
    reply = () => ({
      status: 200,
      body: {
        data: [
          snapshotRecord({ id: 's1', size_compressed: '1024' }),
          snapshotRecord({ id: 's2', size_compressed: '511' }),
          snapshotRecord({ id: 's3', size_compressed: '1' }),
        ],
      },
    });
    renderScreen(<Settings />);
    expect(await screen.findByTestId('settings-usage-total')).toHaveTextContent('1.5 KB (3 snapshot)');
    expect(usage().getByText(en.usageNote)).toBeInTheDocument();
    expect(requests).toEqual(['/snapshots?limit=100']);
  });

  it.each([
    ['no records', () => ({ status: 200, body: { data: [] } })],
    ['only empty records', () => ({ status: 200, body: { data: [snapshotRecord({ size_compressed: '0' })] } })],
    ['a failed query', () => ({ status: 500, body: { error: { code: 'INTERNAL', message: 'x' } } })],
  ])('shows the no-usage text for %s', async (_, answer) => {
    reply = answer;
    renderScreen(<Settings />);
    expect(await usage().findByText(en.usageEmpty)).toBeInTheDocument();
    expect(screen.queryByTestId('settings-usage-total')).not.toBeInTheDocument();
  });

  it('shows "…" while the records load', async () => {
    reply = () => new Promise<Reply>(() => {});
    renderScreen(<Settings />);
    expect(await usage().findByText('…')).toBeInTheDocument();
    expect(usage().queryByText(en.usageEmpty)).not.toBeInTheDocument();
  });
});

describe('Settings: security and support', () => {
  it('shows the fixed security rows and, without support settings, "—" for both contacts', async () => {
    useAuthStore.setState({
      user: { id: 'usr_1', email: 'muhasebe@ofis.test', name: 'M', role: 'owner', totp_enabled: false },
      account: { id: 'acc_1', account_type: 'accountant', display_name: 'Ofis', density_mode: 'comfort', locale: 'tr' },
    });
    renderScreen(<Settings />);
    const security = within(screen.getByTestId('settings-security'));
    expect(security.getByText(en.securityMasterKeyLabel).nextSibling).toHaveTextContent('—');
    expect(security.getByText(`✓ ${en.securityRecoveryOk}`)).toBeInTheDocument();

    const support = within(screen.getByTestId('settings-support'));
    expect(support.getByText(en.supportEmail).nextSibling).toHaveTextContent(/^—$/);
    expect(support.getByText(en.supportForm).nextSibling).toHaveTextContent(/^—$/);
    expect(support.queryByRole('link')).not.toBeInTheDocument();
    expect(support.getByText(en.supportWhatsappValue)).toBeInTheDocument();
    expect(screen.getByTestId('settings-signed-in')).toHaveTextContent('muhasebe@ofis.test · accountant');
    expect(screen.getByText(en.byosBody)).toBeInTheDocument();
  });

  it('links the configured contacts: the form in a new window, the mail address in place', () => {
    renderScreen(
      <SupportCard
        contacts={{
          email: { href: 'mailto:destek@ofis.test', text: 'destek@ofis.test' },
          form: { href: 'https://ofis.test/iletisim', text: 'ofis.test/iletisim' },
        }}
      />,
    );
    const mail = screen.getByRole('link', { name: 'destek@ofis.test' });
    expect(mail).toHaveAttribute('href', 'mailto:destek@ofis.test');
    expect(mail).not.toHaveAttribute('target');
    const form = screen.getByRole('link', { name: 'ofis.test/iletisim' });
    expect(form).toHaveAttribute('href', 'https://ofis.test/iletisim');
    expect(form).toHaveAttribute('target', '_blank');
    // Signed out of the store: no account line.
    expect(screen.queryByTestId('settings-signed-in')).not.toBeInTheDocument();
  });
});
