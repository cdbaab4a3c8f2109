import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { createLocaleStore, type LocaleStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { Dashboard } from './Dashboard';
import { inZone, job, notPerformedRun, run } from './fixtures';

vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn() }));

const JOBS_PATH = '/v1/backup-jobs?limit=100';
const RUNS_PATH = '/v1/backup-jobs/account/runs?limit=200';

type Answer = { status: number; body: unknown };
const list = (data: unknown[]): Answer => ({ status: 200, body: { data, total: data.length } });
const outage: Answer = { status: 500, body: { error: { code: 'INTERNAL', message: 'Sunucu hatası' } } };

/** The service as the page sees it: a queue of answers per list; the last one repeats. */
function serve(answers: Record<string, Answer[]>) {
  const calls: Record<string, number> = {};
  const fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
    const path = new URL(url).pathname + new URL(url).search;
    const queue = answers[path];
    if (!queue) throw new Error(`unexpected request ${init?.method ?? 'GET'} ${path}`);
    const n = (calls[path] = (calls[path] ?? 0) + 1);
    const answer = queue[Math.min(n, queue.length) - 1]!;
    return new Response(JSON.stringify(answer.body), { status: answer.status });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { fetchMock, calls };
}

function renderPage(locale: 'tr' | 'en' = 'tr') {
  // The cache's own rule: one retry after a failure (without the production delay).
  const client = new QueryClient({ defaultOptions: { queries: { retry: 1, retryDelay: 0, staleTime: 30_000 } } });
  const store: LocaleStore = createLocaleStore(locale);
  const page = () => (
    <QueryClientProvider client={client}>
      <I18nProvider store={store}>
        <Dashboard />
      </I18nProvider>
    </QueryClientProvider>
  );
  const view = render(page());
  return { ...view, client, store, page };
}

const text = (testId: string) => screen.getByTestId(testId).textContent ?? '';
const kpiValues = () => screen.getAllByTestId('kpi-value').map((el) => el.textContent);
const HINT_TITLE = 'İlk yedeğine başlayalım mı?';

let zone: { restore: () => void };
beforeEach(() => {
  zone = inZone('Europe/Istanbul');
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-10T12:00:00.000Z')); // 15:00 in Istanbul
  useAuthStore.setState({
    accessToken: 'token',
    isAuthenticated: true,
    user: { id: 'u1', email: 'ayse@ofis.com.tr', name: 'Ayşe', role: 'owner', totp_enabled: false },
  } as never);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  useAuthStore.getState().clear();
  useNavStore.setState(useNavStore.getInitialState());
  window.localStorage.clear();
  zone.restore();
});

describe('Dashboard of an empty account', () => {
  it('welcomes the user and shows every part in its empty form', async () => {
    const { fetchMock } = serve({ [JOBS_PATH]: [list([])], [RUNS_PATH]: [list([])] });
    renderPage();
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
    for (const [, init] of fetchMock.mock.calls) {
      expect(new Headers(init?.headers).get('authorization')).toBe('Bearer token');
    }

    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('👋 İyi günler Ayşe');
    expect(text('dashboard-summary')).toBe('0 aktif görev · son 24 saatte 0 başarılı yedek');
    expect(screen.getByText(HINT_TITLE)).toBeInTheDocument();
    expect(kpiValues()).toEqual(['0', '—', '—', '—']);
    expect(screen.getByTestId('kpi-progress')).toHaveStyle({ width: '0%' });
    for (const empty of ['Sonraki 24 saatte yedek yok.', 'Henüz görev yok.', 'Henüz yedek alınmadı.', 'Henüz aktivite yok.']) {
      expect(screen.getByText(empty)).toBeInTheDocument();
    }
    expect(screen.queryByTestId('dashboard-alarms')).toBeNull();
    expect(screen.queryByTestId('dashboard-load-error')).toBeNull();
    const tax = within(screen.getByTestId('dashboard-beyanname')).getAllByRole('listitem');
    expect(tax.map((card) => card.dataset.status)).toEqual(['pending', 'pending', 'pending', 'pending']);
  });

  it('opens the help through the F1 key and leads to the job wizard', async () => {
    serve({ [JOBS_PATH]: [list([])], [RUNS_PATH]: [list([])] });
    const keys: string[] = [];
    const onKey = (event: KeyboardEvent) => keys.push(event.key);
    window.addEventListener('keydown', onKey);
    renderPage();
    fireEvent.click(screen.getByRole('button', { name: 'Yardım Merkezi (F1) →' }));
    window.removeEventListener('keydown', onKey);
    expect(keys).toEqual(['F1']);
    fireEvent.click(screen.getByRole('button', { name: '+ Yeni Görev' }));
    expect(useNavStore.getState().route).toBe('jobs-new');
  });
});

describe('Dashboard of an account with runs', () => {
  const jobs: BackupJobSerialized[] = [
    job({ id: 'j1', name: 'Müşteri belgeleri', next_run_at: '2026-03-10T19:00:00.000Z', last_run_size_bytes: '47185920' }),
    job({ id: 'j2', name: 'Logo Tiger', type: 'logo', last_run_status: 'success', next_run_at: '2026-03-11T19:00:00.000Z' }),
    job({ id: 'j3', name: 'Eski arşiv', enabled: false, status: 'paused' }),
  ];
  const runs: BackupJobRunSerialized[] = [
    notPerformedRun({ id: 'r1', job_id: 'j1', started_at: '2026-03-10T11:00:00.000Z' }),
    run({ id: 'r2', job_id: 'j2', started_at: '2026-03-10T06:00:00.000Z', bytes_uploaded: '1048576' }),
    run({
      id: 'r3',
      job_id: 'j_gone',
      status: 'failed',
      started_at: '2026-03-10T03:00:00.000Z',
      error_code: 'KOPIA_EXEC_FAILED',
      error_message: 'disk dolu',
    }),
    run({ id: 'r4', job_id: 'j1', status: 'warning', started_at: '2026-03-09T20:00:00.000Z' }),
    run({ id: 'r5', job_id: 'j1', status: 'failed', started_at: '2026-03-09T13:00:00.000Z' }),
    run({ id: 'r6', job_id: 'j1', started_at: '2026-03-08T19:00:00.000Z', bytes_uploaded: '2097152' }),
  ];

  async function openPage(locale: 'tr' | 'en' = 'tr') {
    serve({ [JOBS_PATH]: [list(jobs)], [RUNS_PATH]: [list(runs)] });
    const view = renderPage(locale);
    await screen.findByTestId('dashboard-alarms');
    await waitFor(() => expect(text('dashboard-summary')).toMatch(/^2 aktif görev/));
    return view;
  }

  it('sums up the account and lists what needs attention, with the reason of each failure', async () => {
    await openPage();
    expect(text('dashboard-summary')).toBe('2 aktif görev · son 24 saatte 1 başarılı yedek');
    expect(screen.queryByText(HINT_TITLE)).toBeNull();

    // Four runs warned or failed in 24 h; the first three are named, the scheduler's own with its message.
    const alarms = screen.getByTestId('dashboard-alarms');
    expect(within(alarms).getByText('4 görev dikkat istiyor')).toBeInTheDocument();
    expect(text('dashboard-alarm-entries')).toBe(
      'Müşteri belgeleri başarısız: Zamanlanmış çalıştırma yedekleme yapmadı · j_gone başarısız: disk dolu · Müşteri belgeleri uyarı',
    );
    fireEvent.click(within(alarms).getByRole('button', { name: 'Detayları Gör' }));
    expect(useNavStore.getState().route).toBe('jobs');

    expect(kpiValues()).toEqual(['2', '33%', '7 saat sonra', '3.0 MB']);
    expect(screen.getByTestId('kpi-progress')).toHaveStyle({ width: '33%' });
    expect(within(screen.getByTestId('dashboard-kpis')).getByText('Müşteri belgeleri')).toBeInTheDocument();
  });

  it('keeps each banner entry to one short line of its reason', async () => {
    const reasons = [`kota · 2 GB aşıldı${'ş'.repeat(4000)}`, 'disk dolu\nkopia: exit status 1'];
    serve({
      [JOBS_PATH]: [list(jobs)],
      [RUNS_PATH]: [list(reasons.map((error_message, i) => run({ id: `f${i}`, job_id: 'j1', status: 'failed', started_at: '2026-03-10T11:00:00.000Z', error_message })))],
    });
    renderPage();
    await screen.findByTestId('dashboard-alarms');
    const entries = screen.getAllByTestId('dashboard-alarm-entry').map((e) => e.textContent);
    expect(entries).toEqual([
      `Müşteri belgeleri başarısız: kota · 2 GB aşıldı${'ş'.repeat(101)}…`,
      'Müşteri belgeleri başarısız: disk dolu',
    ]);
  });

  it('shows the latest runs, the due list, storage, the grid counts and the tax cards', async () => {
    await openPage();
    const recent = within(screen.getByTestId('dashboard-recent')).getAllByRole('listitem');
    expect(recent.map((row) => row.textContent)).toEqual([
      '14:00Müşteri belgeleri başarısız (BACKUP_NOT_PERFORMED)',
      '09:00Logo Tiger — 1.0 MB',
      '06:00j_gone başarısız (KOPIA_EXEC_FAILED)',
      '23:00Müşteri belgeleri uyarı verdi',
      '16:00Müşteri belgeleri başarısız',
      '22:00Müşteri belgeleri — 2.0 MB',
    ]);
    expect(text('dashboard-due')).toContain('Müşteri belgeleri45.0 MB22:00');
    expect(text('dashboard-due')).not.toContain('Logo Tiger');

    const storage = within(screen.getByTestId('dashboard-storage')).getAllByRole('listitem');
    expect(storage.map((row) => row.textContent)).toEqual(['Folder2.0 MB', 'Logo1.0 MB']);
    const segments = screen.getByTestId('storage-bar').children;
    expect([...segments].map((s) => [s.getAttribute('title'), (s as HTMLElement).style.width])).toEqual([
      ['folder: 2.0 MB', '66.67%'],
      ['logo: 1.0 MB', '33.33%'],
    ]);

    expect(text('dashboard-run-counts')).toBe('2 başarılı1 uyarı3 hata');
    const grid = screen.getByTestId('dashboard-grid');
    expect(within(grid).getByText('3 görev × 7 gün')).toBeInTheDocument();
    const today = grid.querySelector('[data-job-id="j1"] [data-date="2026-03-10"]');
    expect(today).toHaveAttribute('data-level', 'fail');
    expect(today).toHaveAttribute('title', '2026-03-10 — fail');

    const tax = within(screen.getByTestId('dashboard-beyanname')).getAllByRole('listitem');
    expect(tax.map((card) => [card.dataset.status, card.textContent])).toEqual([
      ['ok', 'KDV beyannamesi26 Mart✓ Logo Tiger yedeği güncel'],
      ['pending', 'Muhtasar prim26 Mart→ Mikro yedeği henüz yok'],
      ['pending', 'Geçici vergi15 Mart→ Eta yedeği henüz yok'],
      ['pending', 'e-Defter15 Mart→ Henüz yedek görev yok'],
    ]);
  });

  it('in English translates only the texts that have catalogue keys', async () => {
    await openPage('en');
    for (const title of ['Active Jobs', '30-day Backup Trend', 'Next Backups', 'Within 24 hours', 'Recent Activity']) {
      expect(screen.getByText(title)).toBeInTheDocument();
    }
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('👋 İyi günler Ayşe');
    for (const fixed of ['Son 7 Gün Aktivite', 'Depolama Dağılımı', '📋 Beyanname Yedek Hazırlığı', '4 görev dikkat istiyor']) {
      expect(screen.getByText(fixed)).toBeInTheDocument();
    }
    // Times follow the interface language.
    expect(within(screen.getByTestId('dashboard-recent')).getAllByRole('listitem')[0]).toHaveTextContent(/^02:00 PM/);
  });

  it('keeps the figures of the answers it has while the day lasts; only the header follows the clock', async () => {
    const { store } = await openPage();
    const lastBar = () => screen.getByTestId('trend-chart').querySelector('rect:last-of-type title')?.textContent;
    expect(lastBar()).toBe('2026-03-10: 1 başarılı, ort. 1 dk');

    // Later the same evening the cached answers are unchanged; a re-render (here a language
    // switch) recomputes the greeting, not the lists' figures.
    vi.setSystemTime(new Date('2026-03-10T20:00:00.000Z')); // 23:00 in Istanbul
    await act(() => store.getState().setLocale('en'));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('👋 İyi akşamlar Ayşe');
    expect(lastBar()).toBe('2026-03-10: 1 başarılı, ort. 1 dk');
    expect(kpiValues()[2]).toBe('7 saat sonra');
  });

  it('puts a run on its local day and moves on to the new day at local midnight while the page stays open', async () => {
    // 02:00 on 11 March in Istanbul, which is still the 10th in UTC.
    const night = run({ id: 'n1', job_id: 'j1', started_at: '2026-03-10T23:00:00.000Z' });
    serve({ [JOBS_PATH]: [list(jobs)], [RUNS_PATH]: [list([night])] });
    vi.setSystemTime(new Date('2026-03-11T20:59:57.000Z')); // 23:59:57 on the 11th
    renderPage();
    const cells = () => [...screen.getByTestId('dashboard-grid').querySelectorAll('[data-job-id="j1"] [data-date]')];
    const lastBar = () => screen.getByTestId('trend-chart').querySelector('rect:last-of-type title')?.textContent;
    await waitFor(() => expect(cells().at(-1)).toHaveAttribute('data-level', 'ok'));
    expect(cells().at(-1)).toHaveAttribute('title', '2026-03-11 — ok');
    expect(lastBar()).toBe('2026-03-11: 1 başarılı, ort. 1 dk');

    // Nothing happens on the page; the clock passes midnight.
    vi.setSystemTime(new Date('2026-03-11T21:00:03.000Z'));
    await waitFor(() => expect(cells().at(-1)).toHaveAttribute('data-date', '2026-03-12'));
    expect(cells().map((c) => c.getAttribute('data-level'))).toEqual(['empty', 'empty', 'empty', 'empty', 'empty', 'ok', 'empty']);
    expect(lastBar()).toBe('2026-03-12: 0 başarılı, ort. —');
  });
});

describe('Dashboard when a list cannot be loaded', () => {
  // The welcome is for an account known to have no jobs: it stays when only the runs failed.
  it.each([
    ['the job list', [outage], [list([notPerformedRun()])], 'Görev listesi yüklenemedi', false],
    ['the run list', [list([])], [outage], 'Yedek çalışmaları yüklenemedi', true],
    ['both lists', [outage], [outage], 'Panel verileri yüklenemedi', false],
  ])('%s: says so after one retry instead of reading as an empty account', async (_name, jobsAnswers, runsAnswers, line, welcome) => {
    const { calls } = serve({ [JOBS_PATH]: jobsAnswers, [RUNS_PATH]: runsAnswers });
    renderPage();
    const error = await screen.findByTestId('dashboard-load-error');
    expect(error).toHaveTextContent(line);
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    expect(screen.queryByText(HINT_TITLE) !== null).toBe(welcome);
    // One request and the cache's one retry for each list that failed.
    if (jobsAnswers[0] === outage) expect(calls[JOBS_PATH]).toBe(2);
    if (runsAnswers[0] === outage) expect(calls[RUNS_PATH]).toBe(2);
  });

  it('still shows the runs it could load when only the jobs failed', async () => {
    serve({ [JOBS_PATH]: [outage], [RUNS_PATH]: [list([notPerformedRun({ job_id: 'j9' })])] });
    renderPage();
    await screen.findByTestId('dashboard-load-error');
    expect(text('dashboard-alarm-entries')).toBe('j9 başarısız: Zamanlanmış çalıştırma yedekleme yapmadı');
  });

  it('shows nothing of a failure that the retry mended', async () => {
    const { calls } = serve({ [JOBS_PATH]: [list([])], [RUNS_PATH]: [outage, list([])] });
    renderPage();
    await waitFor(() => expect(calls[RUNS_PATH]).toBe(2));
    await waitFor(() => expect(screen.getByText(HINT_TITLE)).toBeInTheDocument());
    expect(screen.queryByTestId('dashboard-load-error')).toBeNull();
  });

  it('loads again when the page is opened again, in the interface language', async () => {
    serve({ [JOBS_PATH]: [outage, outage, list([job()])], [RUNS_PATH]: [list([])] });
    const { unmount, page } = renderPage('en');
    expect(await screen.findByTestId('dashboard-load-error')).toHaveTextContent(
      'The job list could not be loaded',
    );
    unmount();
    render(page());
    await waitFor(() => expect(kpiValues()[0]).toBe('1'));
    expect(screen.queryByTestId('dashboard-load-error')).toBeNull();
  });
});
