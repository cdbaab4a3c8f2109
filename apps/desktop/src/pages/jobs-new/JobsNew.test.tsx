import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/env', () => ({ API_BASE_URL: 'https://api.test/v1', isDesktopShell: () => false }));

import { I18nProvider } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { jobRecord } from '../jobs/jobFixture';
import { JobsNew } from './JobsNew';

// The machine running these may be busy: wait for conditions, with room to spare.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

type Sent = { method: string; path: string; body: unknown };
let sent: Sent[];
let reply: () => { status: number; body: unknown } | Promise<Response>;

beforeEach(() => {
  sent = [];
  reply = () => ({ status: 201, body: jobRecord() });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({
        method: init.method ?? 'GET',
        path: new URL(url).pathname,
        body: init.body === undefined ? undefined : JSON.parse(init.body as string),
      });
      const answer = reply();
      if (answer instanceof Promise) return answer;
      return new Response(JSON.stringify(answer.body), { status: answer.status });
    }),
  );
  useAuthStore.setState({ accessToken: 'token', isAuthenticated: true });
  useNavStore.getState().navigate('jobs-new');
});
afterEach(() => {
  vi.unstubAllGlobals();
  useAuthStore.getState().clear();
});

function renderWizard(client = new QueryClient()) {
  render(
    <QueryClientProvider client={client}>
      <I18nProvider store={createLocaleStore('tr')}>
        <JobsNew />
      </I18nProvider>
    </QueryClientProvider>,
  );
  return client;
}

const nextButton = () => screen.getByTestId('wizard-next');
const next = () => fireEvent.click(nextButton());
const back = () => fireEvent.click(screen.getByRole('button', { name: '← Geri' }));
const card = (type: string) => document.querySelector(`[data-type-card="${type}"]`) as HTMLButtonElement;
const currentStep = () => screen.getByRole('listitem', { current: 'step' }).textContent;
const box = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const typeInto = (name: string, value: string) => fireEvent.change(box(name), { target: { value } });
const addedSources = () => within(screen.getByTestId('added-sources')).getAllByRole('listitem').map((li) => li.textContent);

/** Logo job up to the summary: preset path kept, database typed, quick pick chosen. */
function fillLogoJob() {
  fireEvent.click(card('logo'));
  next();
  typeInto('Veritabanı adı', 'LOGO_PROD');
  fireEvent.click(screen.getByRole('button', { name: '+ Bu kaynağı ekle' }));
  next();
  fireEvent.click(screen.getByRole('button', { name: 'Haftada bir (Pzt 22:00)' }));
  next();
}

describe('creation wizard steps', () => {
  it('holds "Next" silently until each step is complete', () => {
    renderWizard();
    expect(currentStep()).toBe('1Tür');
    next();
    expect(currentStep()).toBe('1Tür');
    fireEvent.click(card('folder'));
    next();
    expect(currentStep()).toBe('2Kaynak');
    next();
    expect(currentStep()).toBe('2Kaynak');
    typeInto('Klasör yolu', 'C:\\Ofis\\Belgeler');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    expect(box('Klasör yolu').value).toBe('');
    next();
    expect(currentStep()).toBe('3Zamanlama');
    typeInto('Cron (6 alan)', '');
    next();
    expect(currentStep()).toBe('3Zamanlama');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(sent).toEqual([]);
  });

  it('offers no card for the types not released yet', () => {
    renderWizard();
    expect(card('vm')).toBeDisabled();
    expect(card('disk_image')).toBeDisabled();
    expect(card('vm').textContent).toContain('YAKINDA');
    expect(card('logo').textContent).toContain('POPÜLER');
    expect(card('eta').textContent).not.toContain('POPÜLER');
  });

  it('lets a type replace a typed cron, fills the name only while empty, and keeps the sources', () => {
    renderWizard();
    fireEvent.click(card('folder'));
    next();
    expect(box('Görev adı').value).toBe('Klasör Yedek');
    typeInto('Klasör yolu', 'C:\\A');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    next();
    expect(box('Cron (6 alan)').value).toBe('0 0 19 * * *');
    typeInto('Cron (6 alan)', '0 15 3 * * *');
    back();
    back();
    fireEvent.click(card('eta'));
    expect(card('eta')).toHaveAttribute('aria-pressed', 'true');
    next();
    expect(box('Görev adı').value).toBe('Klasör Yedek');
    expect(addedSources()).toEqual(['C:\\A✕']);
    next();
    expect(box('Cron (6 alan)').value).toBe('0 30 21 * * *');
    expect(screen.getByText(/^Görev "Klasör Yedek" — eta tipi$/)).toBeInTheDocument();
  });

  it('takes a suggestion by line of business: its type, its name and the type schedule', () => {
    renderWizard();
    expect(document.querySelector('[data-hint]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Sektörünüze göre öneri/ }));
    fireEvent.click(document.querySelector('[data-hint="belgelerim"]')!);
    expect(document.querySelector('[data-hint="belgelerim"]')).toHaveAttribute('data-highlighted', 'true');
    // every suggestion of the chosen type lights up, others do not
    expect(document.querySelector('[data-hint="dicom"]')).toHaveAttribute('data-highlighted', 'true');
    expect(document.querySelector('[data-hint="outlook_pst"]')).not.toHaveAttribute('data-highlighted');
    expect(card('folder')).toHaveAttribute('aria-pressed', 'true');
    next();
    expect(box('Görev adı').value).toBe('Belgelerim Yedek');
  });

  it('adds the same accounting source twice on purpose and lists a mail source as JSON', () => {
    renderWizard();
    fireEvent.click(card('logo'));
    next();
    expect(screen.getByText('LOGO kurulum yolunu ve veritabanı adını girin. Geri kalanı otomatik kurarız.')).toBeInTheDocument();
    expect(box('Kurulum yolu').value).toBe('C:\\Logo\\Tiger3');
    expect(screen.getByText('Logo Tiger 3 / Tiger Plus')).toBeInTheDocument();
    const add = screen.getByRole('button', { name: '+ Bu kaynağı ekle' });
    expect(add).toBeDisabled();
    typeInto('Veritabanı adı', 'LOGO_PROD');
    fireEvent.click(add);
    fireEvent.click(add);
    expect(addedSources()).toEqual(['C:\\Logo\\Tiger3✕', 'C:\\Logo\\Tiger3✕']);

    back();
    fireEvent.click(card('imap'));
    next();
    expect(box('IMAP sunucu').value).toBe('imap.gmail.com');
    typeInto('E-posta adresi', 'ofis@ornek.com.tr');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    expect(addedSources()[2]).toBe(
      '{"kind":"imap","host":"imap.gmail.com","username":"ofis@ornek.com.tr","port":993,"ssl":true}✕',
    );
    fireEvent.click(screen.getAllByRole('button', { name: /kaldır$/ })[0]!);
    expect(addedSources()).toHaveLength(2);
  });

  it('returns to the list from the first step and from "Cancel"', () => {
    renderWizard();
    back();
    expect(useNavStore.getState().route).toBe('jobs');
    useNavStore.getState().navigate('jobs-new');
    fireEvent.click(card('pst'));
    next();
    fireEvent.click(screen.getByRole('button', { name: 'İptal' }));
    expect(useNavStore.getState().route).toBe('jobs');
  });
});

describe('creation wizard submission', () => {
  it('posts the job, marks every cached job list stale and returns to the list', async () => {
    const client = new QueryClient();
    client.setQueryData(['backup-jobs', { search: '', type: '', status: '', tag: '' }], { data: [], total: 0 });
    client.setQueryData(['backup-jobs', 'dashboard'], { data: [], total: 0 });
    client.setQueryData(['backup-job-runs', 'account', 'dashboard'], { data: [], total: 0 });
    renderWizard(client);
    fillLogoJob();
    const summary = screen.getByTestId('summary').textContent;
    expect(summary).toContain('AdLogo Yedek');
    expect(summary).toContain('Kaynak1 adet');
    expect(summary).toContain('Cron0 0 22 * * 1');
    expect(summary).toContain('PencereYok');
    expect(nextButton()).toHaveTextContent('Görevi Oluştur');
    next();
    await waitFor(() => expect(useNavStore.getState().route).toBe('jobs'));

    expect(sent).toEqual([
      {
        method: 'POST',
        path: '/v1/backup-jobs',
        body: {
          name: 'Logo Yedek',
          type: 'logo',
          sources: [{ kind: 'logo_tiger', installPath: 'C:\\Logo\\Tiger3', database: 'LOGO_PROD' }],
          schedule: { cron: '0 0 22 * * 1', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
          retention: { keepLatest: 14, keepDaily: 30 },
          bandwidth: { officeMbps: 0, afterHoursMbps: 0 },
          enabled: true,
          status: 'active',
        },
      },
    ]);
    const stale = client
      .getQueryCache()
      .getAll()
      .map((q) => [q.queryKey[0], q.state.isInvalidated]);
    expect(stale).toEqual([
      ['backup-jobs', true],
      ['backup-jobs', true],
      ['backup-job-runs', false],
    ]);
  });

  it('sends once per press while pending, shows the service message and keeps the form', async () => {
    let release: (r: Response) => void = () => {};
    reply = () => new Promise<Response>((resolve) => (release = resolve));
    renderWizard();
    fillLogoJob();
    next();
    next();
    await waitFor(() => expect(nextButton()).toHaveTextContent('…'));
    expect(nextButton()).toBeDisabled();
    expect(sent).toHaveLength(1);
    release(
      new Response(JSON.stringify({ error: { code: 'INJECTED_FAULT', message: 'Test için enjekte edilen hata' } }), {
        status: 500,
      }),
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Test için enjekte edilen hata');
    expect(currentStep()).toBe('4Özet & Onay');
    expect(nextButton()).toHaveTextContent('Görevi Oluştur');
    expect(screen.getByTestId('summary').textContent).toContain('AdLogo Yedek');

    // the message stays on every step until something replaces it
    back();
    back();
    expect(currentStep()).toBe('2Kaynak');
    expect(screen.getByRole('alert')).toHaveTextContent('Test için enjekte edilen hata');
    expect(addedSources()).toHaveLength(1);

    next();
    next();
    reply = () => ({ status: 502, body: '<html>' });
    next();
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('HTTP 502'));
    expect(sent).toHaveLength(2);
  });

  it('reports what the creation rules refuse and sends nothing', async () => {
    renderWizard();
    fireEvent.click(card('imap'));
    next();
    typeInto('E-posta adresi', 'ofis@@ornek');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    next();
    fireEvent.click(screen.getByRole('button', { name: 'Gelişmiş' }));
    typeInto('Yedek penceresi başlangıç', '9:00');
    typeInto('Pencere bitiş', '06:00');
    next();
    next();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toMatch(/sources\.0/);
    expect(alert.textContent).toMatch(/schedule\.window\.from/);
    expect(sent).toEqual([]);
  });

  it('keeps advanced values after switching back to simple, and sends them', async () => {
    renderWizard();
    fireEvent.click(card('database'));
    next();
    typeInto('Veritabanı adı', 'muhasebe');
    fireEvent.change(screen.getByRole('combobox', { name: 'Motor' }), { target: { value: 'mssql' } });
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    next();
    fireEvent.click(screen.getByRole('button', { name: 'Gelişmiş' }));
    typeInto('Yedek penceresi başlangıç', '18:00');
    typeInto('Pencere bitiş', '06:00');
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Bant gen. mesai (Mbps, 0=∞)' }), { target: { value: '25' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Bant gen. mesai dışı' }), { target: { value: '' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Kaçırılan yedek' }), { target: { value: 'notify' } });
    fireEvent.click(screen.getByRole('button', { name: 'Basit' }));
    expect(screen.queryByText('⚙ Gelişmiş zamanlama')).toBeNull();
    next();
    expect(screen.getByTestId('summary').textContent).toContain('Pencere18:00 — 06:00');
    next();
    await waitFor(() => expect(sent).toHaveLength(1));
    expect(sent[0]!.body).toMatchObject({
      sources: [{ kind: 'mssql', host: 'localhost', database: 'muhasebe' }],
      schedule: { cron: '0 0 2 * * *', window: { from: '18:00', to: '06:00' }, missedPolicy: 'notify' },
      bandwidth: { officeMbps: 25, afterHoursMbps: 0 },
    });
  });
});
