// Backup jobs in the real program: the seeded list with its figures, a search that reaches the
// service keystroke by keystroke, a saved view that survives a restart, and jobs created
// through the wizard, also after the service refused the first attempt, and a schedule
// pattern the scheduler would refuse held at its step.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { answerBox, BOX_TITLE, boxTitles, waitForBox, type Box } from '../harness/nativeDialogs';
import {
  click,
  control,
  createMasterPassword,
  DEMO,
  receivedRequests,
  signIn,
  type RecordedRequest,
  type,
  unlock,
  waitText,
} from '../harness/ui';

const MASTER = 'yesil-defter-yaprak-7';
const TURKISH = { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' };

async function jobRequests(method: 'GET' | 'POST'): Promise<RecordedRequest[]> {
  return (await receivedRequests('/v1/backup-jobs')).filter((r) => r.method === method);
}

/** The figure cards as [label, value, hint] texts, as written (the labels show in capitals). */
async function figures(app: App): Promise<string[][]> {
  return (await app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="jobs-kpis"] > *')].map((card) =>
      [...card.children].map((part) => part.textContent ?? ''),
    ),
  )) as string[][];
}

async function innerText(app: App, selector: string): Promise<string> {
  return (await app.browser.execute((s: string) => (document.querySelector(s) as HTMLElement | null)?.innerText ?? '', selector)) as string;
}

async function openJobs(app: App) {
  await click(app, '[data-testid="nav-jobs"]');
  await (await app.browser.$('[data-testid="jobs-kpis"]')).waitForDisplayed();
}

/** The table's rows as "name" texts, once the table shows. */
async function jobNames(app: App): Promise<string[]> {
  return (await app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="jobs-table"] tbody tr td:first-child > div:first-child')].map(
      (d) => (d as HTMLElement).innerText,
    ),
  )) as string[];
}

async function waitNames(app: App, expected: string[]) {
  await app.browser
    .waitUntil(async () => JSON.stringify(await jobNames(app)) === JSON.stringify(expected))
    .catch(async () => {
      throw new Error(`the table shows ${JSON.stringify(await jobNames(app))}, not ${JSON.stringify(expected)}`);
    });
}

async function chooseSavedView(app: App, value: string) {
  const select = await app.browser.$('[data-testid="saved-view-select"]');
  await select.waitForEnabled();
  await select.selectByAttribute('value', value);
}

/**
 * Chooses the add entry. The name prompt it opens is modal, and a driver command that opens
 * one does not return; so the choice is made from a task of the page's own, and the prompt,
 * the host's own box, is then read and answered on the desktop like a user would.
 */
async function chooseNewView(app: App): Promise<Box> {
  await (await app.browser.$('[data-testid="saved-view-select"]')).waitForEnabled();
  await app.browser.execute(() => {
    setTimeout(() => {
      const select = document.querySelector('[data-testid="saved-view-select"]') as HTMLSelectElement;
      select.value = '__new__';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  });
  return waitForBox();
}

describe('backup jobs', () => {
  let app: App | undefined;
  let home = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: true });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('lists the seeded jobs with their figures and asks the service on every keystroke', async () => {
    app = await launchApp({ env: TURKISH });
    home = app.home;
    await waitForInterface(app.browser);
    await signIn(app, DEMO);
    await createMasterPassword(app, MASTER);
    await openJobs(app);

    await waitNames(app, ['Muhasebe veritabanı', 'Müşteri belgeleri']);
    const cards = await figures(app);
    expect(cards[0]).toEqual(['Aktif Görev', '1']);
    expect(cards[1]).toEqual(['Son 7 gün başarılı', '6 / 7', '86% Son 7 gün başarılı']);
    expect(cards[2]).toEqual(['Sonraki yedek', '—']);
    expect(cards[3]).toEqual(['Toplam yedek alan', '1.17 GB']);
    const table = await innerText(app, '[data-testid="jobs-table"]');
    expect(table).toContain('Her gün 22:00');
    expect(table).toContain('● Duraklatıldı');

    await control('DELETE', 'requests');
    await type(app, '[data-testid="jobs-search"]', 'belge');
    await waitNames(app, ['Müşteri belgeleri']);
    // One request per keystroke; they travel on parallel connections, so the service may
    // receive two of them in either order.
    const searches = (await jobRequests('GET')).map((r) => r.query);
    const byText = (a: Record<string, string>, b: Record<string, string>) => (a.search ?? '').localeCompare(b.search ?? '');
    expect([...searches].sort(byText)).toEqual(['b', 'be', 'bel', 'belg', 'belge'].map((search) => ({ search, limit: '50' })));
  });

  it('saves the filters as a named view that a restart brings back', async () => {
    const prompt = await chooseNewView(app!);
    expect(prompt.texts).toContain('Görünüm adı (ör. "Yıl sonu beyanname")');
    // Under the program's name, not the page's internal address.
    expect(await boxTitles()).toEqual([BOX_TITLE]);
    await answerBox({ text: '  Belge işleri ', accept: true });
    await app!.browser.waitUntil(
      async () => (await app!.browser.$('[data-testid="saved-view-select"] option:checked').getText()) === 'Belge işleri',
      { timeoutMsg: 'the saved view is not shown as the current one' },
    );

    await app!.stop({ keepHome: true });
    app = await launchApp({ home, env: TURKISH });
    await waitForInterface(app.browser);
    await signIn(app, DEMO);
    await unlock(app, MASTER);
    await openJobs(app);
    await waitNames(app, ['Muhasebe veritabanı', 'Müşteri belgeleri']);

    await control('DELETE', 'requests');
    await chooseSavedView(app, 'Belge işleri');
    await waitNames(app, ['Müşteri belgeleri']);
    expect(await (await app.browser.$('[data-testid="jobs-search"]')).getValue()).toBe('belge');
    expect((await jobRequests('GET')).map((r) => r.query)).toEqual([{ search: 'belge', limit: '50' }]);
  });

  it('creates a Logo job through the wizard and shows it in the list', async () => {
    await click(app!, '[data-testid="jobs-new"]');
    await click(app!, '[data-type-card="logo"]');
    await click(app!, '[data-testid="wizard-next"]');
    const installPath = await app!.browser.$('input[name="installPath"]');
    await installPath.waitForDisplayed();
    expect(await installPath.getValue()).toBe('C:\\Logo\\Tiger3');
    await waitText(app!, 'Logo Tiger 3 / Tiger Plus');
    await type(app!, 'input[name="database"]', 'LOGO_PROD');
    await click(app!, 'button=+ Bu kaynağı ekle');
    await click(app!, '[data-testid="wizard-next"]');
    await click(app!, 'button=Haftada bir (Pzt 22:00)');
    await click(app!, '[data-testid="wizard-next"]');
    await waitText(app!, 'Görev özeti');
    await control('DELETE', 'requests');
    await click(app!, 'button=Görevi Oluştur');

    await waitNames(app!, ['Logo Yedek', 'Muhasebe veritabanı', 'Müşteri belgeleri']);
    const posts = await jobRequests('POST');
    expect(posts.map((r) => r.body)).toEqual([
      {
        name: 'Logo Yedek',
        type: 'logo',
        sources: [{ kind: 'logo_tiger', installPath: 'C:\\Logo\\Tiger3', database: 'LOGO_PROD' }],
        schedule: { cron: '0 0 22 * * 1', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
        retention: { keepLatest: 14, keepDaily: 30 },
        bandwidth: { officeMbps: 0, afterHoursMbps: 0 },
        enabled: true,
        status: 'active',
      },
    ]);
    expect(await innerText(app!, '[data-testid="jobs-table"]')).toContain('0 0 22 * * 1');
  });

  it('keeps the form and shows the service message when the service refuses, then sends again', async () => {
    await control('DELETE', 'requests');
    await control('POST', 'faults', { path: '/v1/backup-jobs', method: 'POST', status: 500 });
    await click(app!, '[data-testid="jobs-new"]');
    await click(app!, '[data-type-card="folder"]');
    await click(app!, '[data-testid="wizard-next"]');
    await type(app!, 'input[name="folderPath"]', 'C:\\Ofis\\Faturalar');
    await click(app!, 'button=+ Ekle');
    await click(app!, '[data-testid="wizard-next"]');
    await click(app!, '[data-testid="wizard-next"]');
    await click(app!, 'button=Görevi Oluştur');

    await waitText(app!, 'Test için enjekte edilen hata');
    const summary = await innerText(app!, '[data-testid="summary"]');
    expect(summary).toContain('Klasör Yedek');
    expect(summary).toContain('1 adet');
    expect(summary).toContain('0 0 19 * * *');

    await click(app!, 'button=Görevi Oluştur');
    await waitNames(app!, ['Klasör Yedek', 'Logo Yedek', 'Muhasebe veritabanı', 'Müşteri belgeleri']);
    const posts = await jobRequests('POST');
    expect(posts.map((r) => r.status)).toEqual([500, 201]);
    expect(posts[1]!.body).toEqual(posts[0]!.body);
  });

  it('refuses a pattern the scheduler would refuse at the schedule step, with its reason, and posts nothing', async () => {
    await control('DELETE', 'requests');
    await click(app!, '[data-testid="jobs-new"]');
    await click(app!, '[data-type-card="folder"]');
    await click(app!, '[data-testid="wizard-next"]');
    await type(app!, 'input[name="folderPath"]', 'C:\\Ofis\\Arsiv');
    await click(app!, 'button=+ Ekle');
    await click(app!, '[data-testid="wizard-next"]');
    await type(app!, 'input[name="cron"]', 'her gün saat 22');

    await waitText(app!, 'Desen saniyeyle başlayan altı alandan oluşur; bu desende 4 alan var.');
    const next = await app!.browser.$('[data-testid="wizard-next"]');
    await next.waitForEnabled({ reverse: true });
    await app!.browser.execute(() => (document.querySelector('[data-testid="wizard-next"]') as HTMLButtonElement).click());
    expect(await innerText(app!, 'body')).toContain('Yedeği ne sıklıkla almalı?');
    expect(await innerText(app!, 'body')).not.toContain('Görev özeti');

    await type(app!, 'input[name="cron"]', '0 0 22 * * 8');
    await waitText(app!, 'Haftanın günü: "8" 0–7 aralığının dışında.');
    await click(app!, 'button=İptal');
    await waitNames(app!, ['Klasör Yedek', 'Logo Yedek', 'Muhasebe veritabanı', 'Müşteri belgeleri']);
    expect(await jobRequests('POST')).toEqual([]);
  });
});
