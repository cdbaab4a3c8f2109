// The snapshot list and the new-backup page in the real program: the seeded snapshots with a
// year filter that reaches the service only with whole years, and a new backup whose Start
// says plainly that nothing was backed up, with nothing sent and nothing written.
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { answerFolderPicker } from '../harness/kopia';
import { click, completeSetup, control, receivedRequests, waitText } from '../harness/ui';

const MASTER = 'kirmizi-klasor-defteri-5';
const TURKISH = { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' };

/** The table's rows as cell texts; empty while no table shows. */
async function snapshotRows(app: App): Promise<string[][]> {
  return (await app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="snapshots-table"] tbody tr')].map((row) =>
      [...row.querySelectorAll('td')].map((cell) => (cell as HTMLElement).innerText),
    ),
  )) as string[][];
}

async function waitYears(app: App, years: string[]) {
  const yearsShown = async () => (await snapshotRows(app)).map((cells) => cells[2]);
  await app.browser
    .waitUntil(async () => JSON.stringify(await yearsShown()) === JSON.stringify(years))
    .catch(async () => {
      throw new Error(`the table shows the years ${JSON.stringify(await yearsShown())}, not ${JSON.stringify(years)}`);
    });
}

/** Every file and folder below `root`, relative. */
function listing(root: string): string[] {
  return readdirSync(root, { recursive: true, encoding: 'utf8' }).sort();
}

describe('snapshots and new backup', () => {
  let app: App | undefined;
  let folder = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: true });
    folder = mkdtempSync(path.join(tmpdir(), 'velmora-e2e-belgeler-'));
    writeFileSync(path.join(folder, 'fatura.txt'), 'Mart faturası\n');
    app = await launchApp({ env: TURKISH });
    await waitForInterface(app.browser);
    await completeSetup(app, MASTER);
  });
  afterAll(async () => {
    await app?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  it('lists the seeded snapshots and filters them by year as the year is typed', async () => {
    await click(app!, '[data-testid="nav-snapshots"]');
    await waitYears(app!, ['2025', '2025', '2024']);
    const [first] = await snapshotRows(app!);
    expect(first!.slice(1, 5)).toEqual(['/home/demo/Belgeler', '2025', '581.7 MB', 'active']);
    expect(first![0]).toMatch(/^snap_/);

    const year = await app!.browser.$('[data-testid="snapshots-year"]');
    await year.setValue('2024');
    await waitYears(app!, ['2024']);
    await year.setValue('2025');
    await waitYears(app!, ['2025', '2025']);

    // Only whole years reach the service; "2", "20" and "202" fail before a request.
    const years = (await receivedRequests('/v1/snapshots')).map((r) => r.query.document_year ?? '');
    expect(years).toEqual(['', '2024', '2025']);
    expect(await app!.browser.execute(() => document.body.innerText)).not.toContain('Liste alınamadı');
  });

  it('after Start says that nothing was backed up, and sends and writes nothing', async () => {
    await click(app!, '[data-testid="nav-backup-new"]');
    const start = await app!.browser.$('[data-testid="backup-start"]');
    await start.waitForDisplayed();
    expect(await start.isEnabled()).toBe(false);

    await click(app!, '[data-testid="backup-pick-folder"]');
    await answerFolderPicker(inject('display'), 'Yedeklenecek klasörü seçin', folder);
    const field = await app!.browser.$('#backup-folder');
    await app!.browser.waitUntil(async () => (await field.getValue()) === folder, {
      timeoutMsg: 'the chosen folder never showed',
    });

    const dataDir = path.join(app!.home, '.local/share/com.velmora.desktop');
    const before = listing(dataDir);
    await control('DELETE', 'requests');
    await click(app!, '[data-testid="backup-start"]');
    await waitText(
      app!,
      'Hiçbir şey yedeklenmedi: bu sürümde bu sayfadan yedek alınmaz. Zamanlanmış yedekler Yedek Görevleri bölümünde ayarlanır.',
    );
    expect(await app!.browser.execute(() => document.body.innerText)).not.toMatch(/Yedek tamamlandı|Yedek alınıyor/);

    // Only the chrome's own polls may have reached the service meanwhile.
    const sent = await receivedRequests('/v1/');
    expect(sent.filter((r) => r.method !== 'GET')).toEqual([]);
    expect(sent.filter((r) => !/^\/v1\/(notifications|restore-requests)$/.test(r.path))).toEqual([]);
    expect(listing(dataDir)).toEqual(before);
    expect(listing(folder)).toEqual(['fatura.txt']);
  });
});
