import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackupJobSerialized } from '@velmora/shared';

vi.mock('../../lib/env', () => ({ API_BASE_URL: 'https://api.test/v1', isDesktopShell: () => false }));

import { I18nProvider, type DesktopLocale } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { jobRecord } from './jobFixture';
import { Jobs, SAVED_VIEWS_KEY } from './Jobs';
import { JobsTable } from './JobsTable';
import { computeJobKpis } from './kpis';

type Reply = { status: number; body: unknown } | Promise<never>;
let requests: string[];
let reply: (url: URL) => Reply;

beforeEach(() => {
  requests = [];
  reply = () => ({ status: 200, body: { data: [], total: 0 } });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const parsed = new URL(url);
      requests.push(parsed.pathname.replace('/v1', '') + parsed.search);
      const answer = reply(parsed);
      if (answer instanceof Promise) return answer;
      return new Response(JSON.stringify(answer.body), { status: answer.status });
    }),
  );
  useAuthStore.setState({ accessToken: 'token', isAuthenticated: true });
  useNavStore.getState().navigate('jobs');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  window.localStorage.clear();
  useAuthStore.getState().clear();
});

function answerWith(rows: BackupJobSerialized[]) {
  reply = () => ({ status: 200, body: { data: rows, total: rows.length } });
}

function renderJobs(locale: DesktopLocale = 'en') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <I18nProvider store={createLocaleStore(locale)}>
        <Jobs />
      </I18nProvider>
    </QueryClientProvider>,
  );
  return client;
}

const kpiTexts = () =>
  [...screen.getByTestId('jobs-kpis').children].map((card) => [...card.children].map((c) => c.textContent));
const rowTexts = () =>
  within(screen.getByTestId('jobs-table'))
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));
const lastRequest = () => requests[requests.length - 1];

const SEEDED = [
  jobRecord({
    id: 'job_docs',
    name: 'Müşteri belgeleri',
    sources: [{ kind: 'folder', path: '/home/demo/Belgeler' }, { kind: 'folder', path: '/home/demo/Fatura' }],
    last_run_at: '2026-03-01T19:00:00.000Z',
    last_run_status: 'warning',
    last_run_size_bytes: '1251000000',
    run_count_total: 7,
    run_count_success: 6,
    next_run_at: '2026-03-02T12:00:00.000Z',
  }),
  jobRecord({
    id: 'job_ledger',
    name: 'Muhasebe veritabanı',
    type: 'database',
    sources: [],
    schedule: { cron: '0 30 23 * * *' },
    enabled: false,
    status: 'paused',
  }),
];

describe('jobs list', () => {
  it('shows the jobs in the service order with their cells, figures and help banner', async () => {
    answerWith(SEEDED);
    renderJobs('en');
    await screen.findByTestId('jobs-table');
    expect(requests).toEqual(['/backup-jobs?limit=50']);

    const rows = rowTexts();
    expect(rows[0]![0]).toBe('Müşteri belgeleri2 kaynak');
    expect(rows[0]![1]).toBe('📁Folder');
    expect(rows[0]![2]).toBe('Her gün 22:00');
    expect(rows[0]![3]).toMatch(/2026.*Warning$/);
    expect(rows[0]!.slice(4)).toEqual(['● Active', '1.17 GB']);
    expect(rows[1]).toEqual(['Muhasebe veritabanı—', '🗄Database', '0 30 23 * * *', '—', '● Paused', '—']);

    const kpis = kpiTexts();
    expect(kpis[0]).toEqual(['Active Jobs', '1']);
    expect(kpis[1]).toEqual(['Last 7 days success', '6 / 7', '86% Last 7 days success']);
    expect(kpis[2]![0]).toBe('Next backup');
    expect(kpis[2]![1]).toMatch(/3\/2\/2026/);
    expect(kpis[2]![2]).toBe('Müşteri belgeleri');
    expect(kpis[3]).toEqual(['Total backup space', '1.17 GB']);
    expect(screen.getByText('First job? Get started in 30 seconds.')).toBeInTheDocument();
    expect(screen.queryByText('No jobs yet')).toBeNull();
  });

  it('opens a job from anywhere on its row, and the wizard from the header', async () => {
    answerWith(SEEDED);
    renderJobs('tr');
    const table = await screen.findByTestId('jobs-table');
    fireEvent.click(within(table).getByText('● Duraklatıldı'));
    expect(useNavStore.getState()).toMatchObject({ route: 'job-detail', selectedJobId: 'job_ledger' });
    fireEvent.click(screen.getByRole('button', { name: '+ Yeni Görev' }));
    expect(useNavStore.getState()).toMatchObject({ route: 'jobs-new', selectedJobId: null });
  });

  it('shows records with missing or odd values with the fallbacks', async () => {
    answerWith([
      jobRecord({ id: 'a', schedule: null, type: 'vm', last_run_at: '2026-03-01T19:00:00.000Z', last_run_status: 'running' }),
      jobRecord({ id: 'b', schedule: undefined, last_run_at: 'dün akşam', last_run_status: null }),
      jobRecord({ id: 'c', schedule: { timezone: 'Europe/Istanbul' }, status: 'draft', last_run_size_bytes: '0' }),
    ]);
    renderJobs('tr');
    await screen.findByTestId('jobs-table');
    const rows = rowTexts();
    expect(rows.map((r) => r[2])).toEqual(['—', '—', '—']);
    expect(rows[0]![1]).toBe('🖥Vm');
    expect(rows[0]![3]).toMatch(/running$/);
    expect(rows[1]![3]).toBe('dün akşam');
    expect(rows[2]!.slice(4)).toEqual(['● Taslak', '0 B']);
    expect(kpiTexts()[1]).toEqual(['Son 7 gün başarılı', '—', '0% Son 7 gün başarılı']);
    expect(kpiTexts()[3]).toEqual(['Toplam yedek alan', '0 B']);
  });

  it('draws records the list rules would refuse without breaking, with the fallbacks', () => {
    const odd = [
      { ...jobRecord({ id: 'x' }), sources: 'C:\\Belgeler', last_run_size_bytes: '12.5', schedule: 'her gece', type: 42, status: null },
      { ...jobRecord({ id: 'y' }), sources: null, last_run_size_bytes: 2048, run_count_total: '3', name: undefined },
    ] as unknown as BackupJobSerialized[];
    render(
      <I18nProvider store={createLocaleStore('tr')}>
        <JobsTable rows={odd} onOpen={() => {}} />
      </I18nProvider>,
    );
    expect(rowTexts()).toEqual([
      ['Müşteri belgeleri—', '📁', '—', '—', '● ', '12.5'],
      ['—', '📁Folder', 'Her gün 22:00', '—', '● Aktif', '—'],
    ]);
    expect(computeJobKpis(odd)).toMatchObject({ successValue: '—', totalBytes: '0' });
  });

  it.each<[string, Record<string, unknown>, number, string]>([
    ['a status the pill does not know', { status: 'running' }, 4, '● running'],
    ['a type without a chip', { type: 'tape' }, 1, '📁Tape'],
    ['sources that are not a list', { sources: 'C:\\Belgeler' }, 0, 'Müşteri belgeleri—'],
    ['sources left out', { sources: undefined }, 0, 'Müşteri belgeleri—'],
    ['a size that is not a whole number', { last_run_size_bytes: '12.5' }, 5, '12.5'],
  ])('lists a job with %s, with the fallback, among the others', async (_name, odd, column, cell) => {
    answerWith([{ ...jobRecord({ id: 'odd' }), ...odd } as BackupJobSerialized, ...SEEDED]);
    renderJobs('tr');
    await screen.findByTestId('jobs-table');
    const rows = rowTexts();
    expect(rows).toHaveLength(3);
    expect(rows[0]![column]).toBe(cell);
    expect(screen.queryByText('Liste alınamadı.')).toBeNull();
  });

  it.each<[string, unknown]>([
    ['a name that is a number', { data: [{ ...jobRecord(), name: 7 }], total: 1 }],
    ['a counter that is text', { data: [{ ...jobRecord(), run_count_total: '3' }], total: 1 }],
    ['a size that is a number', { data: [{ ...jobRecord(), last_run_size_bytes: 2048 }], total: 1 }],
    ['a status that is not text', { data: [{ ...jobRecord(), status: null }], total: 1 }],
    ['no id', { data: [{ ...jobRecord(), id: undefined }], total: 1 }],
    ['rows that are not a list', { data: 'none', total: 0 }],
  ])('still refuses an answer with %s', async (_name, body) => {
    reply = () => ({ status: 200, body });
    renderJobs('en');
    expect(await screen.findByText('Liste alınamadı.')).toBeInTheDocument();
    expect(screen.queryByTestId('jobs-table')).toBeNull();
  });

  it('shows the loading line until the first answer, then the empty state', async () => {
    let release: (r: Response) => void = () => {};
    reply = () => new Promise<never>((resolve) => (release = resolve as never)) as never;
    renderJobs('en');
    expect(await screen.findByText('Yükleniyor…')).toBeInTheDocument();
    expect(screen.queryByText('No jobs yet')).toBeNull();
    release(new Response(JSON.stringify({ data: [], total: 0 }), { status: 200 }));
    expect(await screen.findByText('No jobs yet')).toBeInTheDocument();
    expect(screen.queryByText('Yükleniyor…')).toBeNull();
    expect(screen.queryByTestId('jobs-table')).toBeNull();
    expect(screen.queryByText('First job? Get started in 30 seconds.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '+ Create First Job' }));
    expect(useNavStore.getState().route).toBe('jobs-new');
  });

  it('says the list could not be fetched, with the empty state and empty figures', async () => {
    reply = () => ({ status: 500, body: { error: { code: 'INTERNAL', message: 'Sunucu hatası' } } });
    renderJobs('en');
    expect(await screen.findByText('Liste alınamadı.')).toBeInTheDocument();
    expect(screen.getByText('No jobs yet')).toBeInTheDocument();
    expect(kpiTexts().map((card) => card[1])).toEqual(['0', '—', '—', '0 B']);
  });

  it('asks for the list anew on every filter change, parameters in a fixed order', async () => {
    renderJobs('en');
    await waitFor(() => expect(requests).toHaveLength(1));
    const user = userEvent.setup();
    await user.type(screen.getByTestId('jobs-search'), 'ab');
    await waitFor(() => expect(requests).toHaveLength(3));
    expect(requests).toEqual(['/backup-jobs?limit=50', '/backup-jobs?search=a&limit=50', '/backup-jobs?search=ab&limit=50']);

    await user.selectOptions(screen.getByTestId('jobs-status'), 'paused');
    await user.selectOptions(screen.getByTestId('jobs-type'), 'logo');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?search=ab&type=logo&status=paused&limit=50'));
    // vm and disk_image cannot be filtered for
    const offered = [...(screen.getByTestId('jobs-type') as HTMLSelectElement).options].map((o) => o.value);
    expect(offered).toEqual(['', 'folder', 'database', 'logo', 'mikro', 'eta', 'netsis', 'imap', 'pst', 'system']);
  });
});

describe('saved views on the jobs list', () => {
  const select = () => screen.getByTestId('saved-view-select') as HTMLSelectElement;
  const choose = (value: string) => fireEvent.change(select(), { target: { value } });
  const stored = () => JSON.parse(window.localStorage.getItem(SAVED_VIEWS_KEY) ?? 'null');

  it('saves the filters under a trimmed name from the prompt and shows it as the current view', async () => {
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue('  Yıl sonu  ');
    renderJobs('en');
    fireEvent.change(screen.getByTestId('jobs-search'), { target: { value: 'logo' } });
    choose('__new__');
    expect(prompt).toHaveBeenCalledWith('View name (e.g. "Year-end declaration")');
    expect(stored().views).toEqual([
      { name: 'Yıl sonu', state: { search: 'logo', type: '', status: '', tag: '' }, createdAt: expect.any(Number) },
    ]);
    expect(select().selectedOptions[0]!.textContent).toBe('Yıl sonu');
    const groups = [...select().querySelectorAll('optgroup')].map((g) => [g.label, [...g.children].map((o) => o.textContent)]);
    expect(groups).toEqual([
      ['Suggested', ['All', 'Accountants', 'Critical']],
      ['My views', ['Yıl sonu']],
    ]);
    expect(select().options[select().options.length - 1]!.value).toBe('__new__');
  });

  it.each([
    ['Cancel', null],
    ['a blank answer', '   '],
  ])('does nothing on %s', async (_, answer) => {
    vi.spyOn(window, 'prompt').mockReturnValue(answer);
    renderJobs('en');
    choose('__new__');
    expect(window.localStorage.getItem(SAVED_VIEWS_KEY)).toBeNull();
    expect(select().selectedOptions[0]!.textContent).toBe('Saved view');
    expect(select().querySelectorAll('optgroup')).toHaveLength(1);
  });

  it('applies only the tag of a suggested view, also when a stored view has its name', async () => {
    const keep = { search: 'banka', type: 'logo', status: 'active' };
    window.localStorage.setItem(
      SAVED_VIEWS_KEY,
      JSON.stringify({
        v: 1,
        views: [
          { name: 'Kritik', state: { ...keep, tag: 'başka' }, createdAt: 2 },
          { name: '__new__', state: { ...keep, tag: 'x' }, createdAt: 1 },
        ],
      }),
    );
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null);
    renderJobs('tr');
    fireEvent.change(screen.getByTestId('jobs-search'), { target: { value: 'banka' } });
    fireEvent.change(screen.getByTestId('jobs-type'), { target: { value: 'logo' } });
    fireEvent.change(screen.getByTestId('jobs-status'), { target: { value: 'active' } });

    choose('Kritik');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?search=banka&type=logo&status=active&tag=kritik&limit=50'));
    expect(select().selectedOptions[0]!.textContent).toBe('Kayıtlı görünüm');

    choose('Mali Müşavir');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?search=banka&type=logo&status=active&tag=mali-musavir&limit=50'));
    choose('Tümü');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?search=banka&type=logo&status=active&limit=50'));

    // a stored view named "__new__" cannot be loaded: choosing it asks for a name
    choose('__new__');
    expect(prompt).toHaveBeenCalledOnce();
  });

  it('loads all four filters of a stored view, newest views first', async () => {
    window.localStorage.setItem(
      SAVED_VIEWS_KEY,
      JSON.stringify({
        v: 1,
        views: [
          { name: 'Eski', state: { search: '', type: 'folder', status: '', tag: '' }, createdAt: 1 },
          { name: 'Beyanname', state: { search: 'beyan', type: 'mikro', status: 'error', tag: 'mali-musavir' }, createdAt: 5 },
          { name: 'Bozuk', state: { search: 7, type: null, status: ['x'] }, createdAt: 3 },
        ],
      }),
    );
    renderJobs('tr');
    const userGroup = select().querySelectorAll('optgroup')[1]!;
    expect([...userGroup.children].map((o) => o.textContent)).toEqual(['Beyanname', 'Bozuk', 'Eski']);

    choose('Beyanname');
    await waitFor(() =>
      expect(lastRequest()).toBe('/backup-jobs?search=beyan&type=mikro&status=error&tag=mali-musavir&limit=50'),
    );
    expect(screen.getByTestId('jobs-search')).toHaveValue('beyan');
    expect(select().selectedOptions[0]!.textContent).toBe('Beyanname');

    // fields that are not text clear their filter rather than break the page
    choose('Bozuk');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?limit=50'));
    expect(screen.getByTestId('jobs-search')).toHaveValue('');
  });

  it.each([
    ['a type and a status the selects do not offer', { type: 'vm', status: 'bogus' }],
    ['a type offered in another case', { type: 'Logo', status: 'ACTIVE' }],
  ])('clears %s when a view is loaded, so the request and the selects agree', async (_name, odd) => {
    window.localStorage.setItem(
      SAVED_VIEWS_KEY,
      JSON.stringify({
        v: 1,
        views: [
          { name: 'Garip', state: { search: 'x', tag: '', ...odd }, createdAt: 2 },
          { name: 'Tam', state: { search: '', type: 'logo', status: 'paused', tag: '' }, createdAt: 1 },
        ],
      }),
    );
    renderJobs('en');
    choose('Tam');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?type=logo&status=paused&limit=50'));
    choose('Garip');
    await waitFor(() => expect(lastRequest()).toBe('/backup-jobs?search=x&limit=50'));
    expect(screen.getByTestId('jobs-type')).toHaveValue('');
    expect(screen.getByTestId('jobs-status')).toHaveValue('');
    expect((screen.getByTestId('jobs-type') as HTMLSelectElement).selectedOptions[0]!.textContent).toBe('All types');
    expect((screen.getByTestId('jobs-status') as HTMLSelectElement).selectedOptions[0]!.textContent).toBe('All statuses');
  });
});
