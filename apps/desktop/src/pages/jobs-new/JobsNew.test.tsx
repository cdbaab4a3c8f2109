import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

vi.mock('../../lib/env', () => ({ API_BASE_URL: 'https://api.test/v1', isDesktopShell: () => false }));

import type { ReactNode } from 'react';
import { I18nProvider, type DesktopLocale } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore, type Route } from '../../store/nav';
import { installStaleClickGuard } from '../../lib/staleClicks';
import { jobRecord } from '../jobs/jobFixture';
import { Jobs } from '../jobs/Jobs';
import { JobsNew } from './JobsNew';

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

function renderWizard(client = new QueryClient(), locale: DesktopLocale = 'tr', page: ReactNode = <JobsNew />) {
  render(
    <QueryClientProvider client={client}>
      <I18nProvider store={createLocaleStore(locale)}>{page}</I18nProvider>
    </QueryClientProvider>,
  );
  return client;
}

/** Holds the service's answers; the returned function gives the one asked for last. */
function holdAnswers(): (answer: Response) => void {
  let release: (answer: Response) => void = () => {};
  reply = () => new Promise<Response>((resolve) => (release = resolve));
  return (answer) => release(answer);
}

/** The wizard while it is the shown page, as the application shows it: a new one per visit. */
function WhileShown() {
  const route = useNavStore((state) => state.route);
  return route === 'jobs-new' ? <JobsNew /> : <p>{route}</p>;
}

const nextButton = () => screen.getByTestId('wizard-next');
const backButton = () => screen.getByRole('button', { name: '← Geri' });
const cancelButton = () => screen.getByRole('button', { name: 'İptal' });
const next = () => fireEvent.click(nextButton());
const back = () => fireEvent.click(backButton());
const card = (type: string) => document.querySelector(`[data-type-card="${type}"]`) as HTMLButtonElement;
const currentStep = () => screen.getByRole('listitem', { current: 'step' }).textContent;
const box = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const typeInto = (name: string, value: string) => fireEvent.change(box(name), { target: { value } });
const addedSources = () => within(screen.getByTestId('added-sources')).getAllByRole('listitem').map((li) => li.textContent);

/** One press of a click sequence, as the engine reports it: `count` is the click count. */
function press(target: Element, count: number) {
  fireEvent.mouseDown(target, { detail: count });
  fireEvent.mouseUp(target, { detail: count });
  fireEvent.click(target, { detail: count });
  if (count === 2) fireEvent.doubleClick(target, { detail: 2 });
}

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

  /** A folder job up to the schedule step. */
  function toSchedule(locale: DesktopLocale = 'tr') {
    renderWizard(new QueryClient(), locale);
    fireEvent.click(card('folder'));
    next();
    typeInto('Klasör yolu', 'C:\\A');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    next();
  }
  const cronBox = (locale: DesktopLocale = 'tr') => box(locale === 'tr' ? 'Cron (6 alan)' : 'Cron (6-field)');

  it.each<[string, DesktopLocale, string]>([
    ['her gün saat 22', 'tr', 'Desen saniyeyle başlayan altı alandan oluşur; bu desende 4 alan var.'],
    ['0 22 * * *', 'en', 'A pattern has six fields, seconds first; this one has 5.'],
    ['0 0 25 * * *', 'tr', 'Saat: "25" 0–23 aralığının dışında.'],
    ['0 0 22 * * MON-FRI#2', 'en', 'Day of week: "MON-FRI#2" is not a valid range; write a-b.'],
    ['0 0 */0 * * *', 'en', 'Hours: the step in "*/0" must be from 1 to 255.'],
    ['0 0 22 * Ocak *', 'tr', 'Ay: "Ocak" ne bir sayı ne de bir gün ya da ay adı.'],
    ['0 0 22 LW * *', 'en', 'Day of month: "LW" is not a valid nearest weekday; write nW with n from 1 to 31.'],
    ['0 0 22 * * 1#6', 'en', 'Day of week: "1#6" is not a valid nth weekday; write n#k with n from 0 to 7 and k from 1 to 5.'],
    [`0 0 22 * * *${' '.repeat(90)}`, 'en', 'A pattern is at most 100 characters long.'],
  ])('refuses the pattern %j at the schedule step, saying why in one line', (pattern, locale, reason) => {
    toSchedule(locale);
    typeInto(locale === 'tr' ? 'Cron (6 alan)' : 'Cron (6-field)', pattern);
    expect(screen.getByRole('alert')).toHaveTextContent(reason);
    expect(screen.getByRole('alert').textContent).not.toContain('\n');
    expect(cronBox(locale)).toHaveAttribute('aria-invalid', 'true');
    expect(nextButton()).toBeDisabled();
    next();
    expect(currentStep()).toMatch(/^3/);
  });

  it.each(['0 0 22 ? * mon-fri', '  @WEEKLY ', '0 0 22 L * *', '0 0 22 * * 5L', '0 0 22 15W * *', '0 0 22 * * FRI#2'])(
    'takes the pattern %j, and sends it exactly as typed',
    async (pattern) => {
      toSchedule();
      typeInto('Cron (6 alan)', pattern);
      expect(screen.queryByRole('alert')).toBeNull();
      expect(nextButton()).toBeEnabled();
      next();
      expect(currentStep()).toBe('4Özet & Onay');
      next();
      await waitFor(() => expect(sent).toHaveLength(1));
      expect(sent[0]!.body).toMatchObject({ schedule: { cron: pattern } });
    },
  );

  it.each([
    ['mikro', 'MİKRO'],
    ['netsis', 'NETSİS'],
    ['eta', 'ETA'],
    ['logo', 'LOGO'],
  ])('writes the %s type in Turkish capitals on the source step', (type, capitals) => {
    renderWizard(new QueryClient(), 'en');
    fireEvent.click(card(type));
    next();
    expect(screen.getByText(`${capitals} kurulum yolunu ve veritabanı adını girin. Geri kalanı otomatik kurarız.`)).toBeInTheDocument();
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

  const footer = { create: nextButton, cancel: cancelButton, back: backButton };
  const refusal = (message: string) =>
    new Response(JSON.stringify({ error: { code: 'INJECTED_FAULT', message } }), { status: 500 });

  it.each<[string, [keyof typeof footer, number][], 'redrawn' | 'same moment']>([
    ['the second press of a double click on "Create Job"', [['create', 2]], 'redrawn'],
    ['a press of its own on "Create Job"', [['create', 1]], 'redrawn'],
    ['a press of "Cancel"', [['cancel', 1]], 'redrawn'],
    ['a press of "Back"', [['back', 1]], 'redrawn'],
    ['a press of each button before the footer shows the request', [['create', 2], ['cancel', 1], ['back', 1]], 'same moment'],
  ])('does nothing with %s while the job is being sent; the refusal then shows on the summary', async (_name, presses, when) => {
    const release = holdAnswers();
    renderWizard();
    fillLogoJob();
    const summary = screen.getByTestId('summary').textContent;
    const pressAll = () => {
      press(nextButton(), 1);
      for (const [button, count] of presses) press(footer[button](), count);
    };
    // One act: the presses reach the page before it draws the pending footer.
    if (when === 'same moment') act(pressAll);
    else pressAll();

    await waitFor(() => expect(sent).toHaveLength(1));
    expect(nextButton()).toHaveAccessibleName('…');
    expect(nextButton()).toHaveAttribute('aria-busy', 'true');
    for (const button of Object.values(footer)) expect(button()).toBeDisabled();
    release(refusal('Sunucu meşgul'));

    expect(await screen.findByRole('alert')).toHaveTextContent('Sunucu meşgul');
    expect(useNavStore.getState().route).toBe('jobs-new');
    expect(currentStep()).toBe('4Özet & Onay');
    expect(screen.getByTestId('summary').textContent).toBe(summary);
    expect(nextButton()).toHaveAccessibleName('Görevi Oluştur');
    for (const button of Object.values(footer)) expect(button()).toBeEnabled();
    expect(sent).toHaveLength(1);
  });

  it('keeps the form after a refusal, shows the message on the summary only, and sends again', async () => {
    reply = () => ({ status: 500, body: { error: { code: 'INJECTED_FAULT', message: 'Test için enjekte edilen hata' } } });
    renderWizard();
    fillLogoJob();
    next();
    expect(await screen.findByRole('alert')).toHaveTextContent('Test için enjekte edilen hata');
    expect(currentStep()).toBe('4Özet & Onay');
    expect(nextButton()).toHaveAccessibleName('Görevi Oluştur');
    expect(screen.getByTestId('summary').textContent).toContain('AdLogo Yedek');

    // the message belongs to the summary step: gone on the way back, and not back with it
    back();
    expect(currentStep()).toBe('3Zamanlama');
    expect(screen.queryByRole('alert')).toBeNull();
    back();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(addedSources()).toHaveLength(1);

    next();
    next();
    expect(screen.queryByRole('alert')).toBeNull();
    reply = () => ({ status: 502, body: '<html>' });
    next();
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('HTTP 502'));
    expect(sent).toHaveLength(2);
  });

  it.each<[DesktopLocale, string, string]>([
    [
      'tr',
      'Gelişmiş',
      'E-posta adresi geçerli değil; ofis@ornek.com.tr gibi yazın.\nYedek penceresi saatleri SS:DD biçiminde yazılmalı, örneğin 18:00.',
    ],
    [
      'en',
      'Advanced',
      'The e-mail address is not valid; write it like office@example.com.\nBackup window times must be written as HH:MM, for example 18:00.',
    ],
  ])('reports in the %s interface what the creation rules refuse, and sends nothing', async (locale, advanced, expected) => {
    renderWizard(new QueryClient(), locale);
    fireEvent.click(card('imap'));
    next();
    typeInto('E-posta adresi', 'ofis@@ornek');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    next();
    fireEvent.click(screen.getByRole('button', { name: advanced }));
    typeInto('Yedek penceresi başlangıç', '9:00');
    typeInto('Pencere bitiş', '06:00');
    next();
    next();
    expect((await screen.findByTestId('wizard-error')).textContent).toBe(expected);
    expect(sent).toEqual([]);
  });

  it.each<[string, 'tr' | 'en', () => void, string]>([
    [
      'more than 50 sources',
      'tr',
      () => {
        for (let i = 0; i < 51; i += 1) {
          typeInto('Klasör yolu', `C:\\K${i}`);
          fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
        }
      },
      'En az 1, en fazla 50 kaynak ekleyin.',
    ],
    ['a name of 201 characters', 'tr', () => typeInto('Görev adı', 'x'.repeat(201)), 'Görev adı 1 ile 200 karakter arasında olmalı.'],
    ['a name of 201 characters, in English', 'en', () => typeInto('Job name', 'x'.repeat(201)), 'The job name must be 1 to 200 characters long.'],
  ])('says in plain words that the job has %s', async (_name, locale, breakIt, expected) => {
    renderWizard(new QueryClient(), locale);
    fireEvent.click(card('folder'));
    next();
    typeInto(locale === 'tr' ? 'Görev adı' : 'Job name', 'Klasör Yedek');
    typeInto('Klasör yolu', 'C:\\A');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    breakIt();
    next();
    next();
    next();
    expect(await screen.findByTestId('wizard-error')).toHaveTextContent(expected);
    expect(screen.getByTestId('wizard-error').textContent).not.toMatch(/Too (big|small)|expected/);
    expect(sent).toEqual([]);
  });

  it("leaves the summary's error on the summary: not on the steps before it, not back after a change", async () => {
    renderWizard();
    fireEvent.click(card('folder'));
    next();
    for (let i = 0; i < 51; i += 1) {
      typeInto('Klasör yolu', `C:\\K${i}`);
      fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    }
    next();
    next();
    next();
    expect(await screen.findByTestId('wizard-error')).toHaveTextContent('En az 1, en fazla 50 kaynak ekleyin.');
    back();
    expect(currentStep()).toBe('3Zamanlama');
    expect(screen.queryByTestId('wizard-error')).toBeNull();
    back();
    fireEvent.click(screen.getAllByRole('button', { name: /kaldır$/ })[50]!);
    next();
    next();
    expect(currentStep()).toBe('4Özet & Onay');
    expect(screen.queryByTestId('wizard-error')).toBeNull();
    next();
    await waitFor(() => expect(sent).toHaveLength(1));
    expect((sent[0]!.body as { sources: unknown[] }).sources).toHaveLength(50);
  });

  it.each([
    ['a bandwidth above 10000', 'Bant gen. mesai (Mbps, 0=∞)', '10001', 'Bant genişliği sınırları 0 ile 10000 Mbps arasında olmalı.'],
    ['a negative bandwidth', 'Bant gen. mesai dışı', '-1', 'Bant genişliği sınırları 0 ile 10000 Mbps arasında olmalı.'],
  ])('says in plain words that the job has %s', async (_name, label, value, expected) => {
    renderWizard();
    fireEvent.click(card('folder'));
    next();
    typeInto('Klasör yolu', 'C:\\A');
    fireEvent.click(screen.getByRole('button', { name: '+ Ekle' }));
    next();
    fireEvent.click(screen.getByRole('button', { name: 'Gelişmiş' }));
    fireEvent.change(screen.getByRole('spinbutton', { name: label }), { target: { value } });
    next();
    next();
    expect(await screen.findByTestId('wizard-error')).toHaveTextContent(expected);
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
  it('takes a double click on "Next" as one press: the summary shows and nothing is sent', async () => {
    const client = renderWizard();
    fireEvent.click(card('logo'));
    next();
    typeInto('Veritabanı adı', 'LOGO_PROD');
    fireEvent.click(screen.getByRole('button', { name: '+ Bu kaynağı ekle' }));
    next();
    fireEvent.click(nextButton(), { detail: 1 });
    fireEvent.click(nextButton(), { detail: 2 });
    fireEvent.click(nextButton(), { detail: 3 });
    expect(currentStep()).toBe('4Özet & Onay');
    expect(nextButton()).toHaveTextContent('Görevi Oluştur');
    // a request starts within the press itself, before any answer could come
    expect(client.isMutating()).toBe(0);
    // a key held down on the button repeats its press; the repeats are not new presses
    expect(fireEvent.keyDown(nextButton(), { key: 'Enter', repeat: true })).toBe(false);
    expect(fireEvent.keyDown(nextButton(), { key: 'Enter' })).toBe(true);

    fireEvent.click(nextButton(), { detail: 1 });
    await waitFor(() => expect(useNavStore.getState().route).toBe('jobs'));
    expect(sent).toHaveLength(1);
  });

  it('sends once for a double click on "Create Job" whose first press was answered at once', async () => {
    reply = () => ({ status: 500, body: { error: { code: 'INJECTED_FAULT', message: `hata ${sent.length}` } } });
    const client = renderWizard();
    fillLogoJob();
    fireEvent.click(nextButton(), { detail: 1 });
    expect(await screen.findByRole('alert')).toHaveTextContent('hata 1');
    expect(nextButton()).toBeEnabled();
    fireEvent.click(nextButton(), { detail: 2 });
    expect(client.isMutating()).toBe(0);
    // a press of its own sends again
    fireEvent.click(nextButton(), { detail: 1 });
    expect(await screen.findByText('hata 2')).toBeInTheDocument();
    expect(sent).toHaveLength(2);
  });

  /** The wizard, and the jobs list once it returns there, as the application shows them. */
  function WizardThenList() {
    const route = useNavStore((state) => state.route);
    if (route === 'jobs-new') return <JobsNew />;
    return route === 'jobs' ? <Jobs /> : <p>{route}</p>;
  }

  it('opens no job with the rest of a double click on "Create Job" that a fast answer took to the list', async () => {
    onTestFinished(installStaleClickGuard(window, (onPageChange) => useNavStore.subscribe(onPageChange)));
    const accounting = jobRecord({ id: 'job_muhasebe', name: 'Muhasebe veritabanı' });
    reply = () =>
      sent.at(-1)!.method === 'POST' ? { status: 201, body: jobRecord() } : { status: 200, body: { data: [accounting], total: 1 } };
    renderWizard(new QueryClient(), 'tr', <WizardThenList />);
    fillLogoJob();
    press(nextButton(), 1);
    // the list under the pointer, before the second press of the double click
    const row = (await screen.findByText('Muhasebe veritabanı')).closest('tr')!;
    press(row, 2);
    expect(useNavStore.getState().route).toBe('jobs');
    expect(sent.filter((r) => r.method === 'POST')).toHaveLength(1);

    press(row, 1);
    expect(useNavStore.getState()).toMatchObject({ route: 'job-detail', selectedJobId: 'job_muhasebe' });
  });

  it.each<[string, () => Response, unknown]>([
    [
      'an odd size and status',
      () => new Response(JSON.stringify({ ...jobRecord(), last_run_size_bytes: 2048, status: 'running', name: 'Gizli ad' }), { status: 201 }),
      ['status', 'last_run_size_bytes'],
    ],
    ['no record at all', () => new Response('', { status: 201 }), expect.arrayContaining(['id', 'name'])],
    ['a page that is not JSON', () => new Response('<html>ok</html>', { status: 200 }), []],
  ])('counts a success answer with %s as created: list refreshed and shown', async (_name, answer, fields) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    reply = () => Promise.resolve(answer());
    const client = new QueryClient();
    client.setQueryData(['backup-jobs', { search: '', type: '', status: '', tag: '' }], { data: [], total: 0 });
    renderWizard(client);
    fillLogoJob();
    next();
    await waitFor(() => expect(useNavStore.getState().route).toBe('jobs'));
    expect(client.getQueryCache().getAll()[0]!.state.isInvalidated).toBe(true);
    expect(screen.queryByTestId('wizard-error')).toBeNull();
    expect(sent).toHaveLength(1);
    // the console learns which fields failed, never their values
    expect(warn).toHaveBeenCalledOnce();
    expect(warn.mock.calls[0]![1]).toEqual(fields);
    expect(JSON.stringify(warn.mock.calls[0])).not.toMatch(/2048|Gizli|running/);
    warn.mockRestore();
  });

  it.each<[string, Route[]]>([
    ['Settings', ['settings']],
    ['the jobs list, then a new wizard', ['jobs', 'jobs-new']],
  ])('moves nobody when the answer comes after the user went to %s', async (_name, visited) => {
    const release = holdAnswers();
    const client = new QueryClient();
    client.setQueryData(['backup-jobs', { search: '', type: '', status: '', tag: '' }], { data: [], total: 0 });
    renderWizard(client, 'tr', <WhileShown />);
    fillLogoJob();
    next();
    await waitFor(() => expect(sent).toHaveLength(1));
    // through the header's navigation, which the pending request does not hold
    for (const to of visited) act(() => useNavStore.getState().navigate(to));
    const route = visited.at(-1);
    if (route === 'jobs-new') fireEvent.click(card('pst'));

    release(new Response(JSON.stringify(jobRecord()), { status: 201 }));
    await waitFor(() => expect(client.getQueryCache().getAll()[0]!.state.isInvalidated).toBe(true));
    expect(useNavStore.getState().route).toBe(route);
    if (route === 'jobs-new') {
      expect(card('pst')).toHaveAttribute('aria-pressed', 'true');
      expect(currentStep()).toBe('1Tür');
    }
  });

  it.each<[string, () => Response, string]>([
    ['an HTML page with status text', () => new Response('<html><h1>Bad Gateway</h1></html>', { status: 502, statusText: 'Bad Gateway' }), 'HTTP 502 Bad Gateway'],
    ['an HTML page without status text', () => new Response('<!doctype html>', { status: 504 }), 'HTTP 504'],
  ])('shows the status, not a parser message, for %s', async (_name, answer, expected) => {
    reply = () => Promise.resolve(answer());
    renderWizard();
    fillLogoJob();
    next();
    const box = await screen.findByTestId('wizard-error');
    expect(box.textContent).toBe(expected);
    expect(currentStep()).toBe('4Özet & Onay');
  });
});

