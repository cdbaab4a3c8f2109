// Restores in the real program: a request from a phone is accepted, a folder picked in the
// native dialog, the snapshot restored by the Kopia side-car with live progress and reported
// to the service; a restore never overwrites files; the restore page restores a backup.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { base64ToBytes } from '@velmora/crypto/bytes';
import { deriveKopiaRepoPassword } from '@velmora/crypto/kopia-key';
import { deriveMasterKey, type MasterKdfParams } from '@velmora/crypto/master-key.browser';
import { tr } from '@velmora/shared';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { DEV_SERVICE_URL } from '../harness/global-setup';
import {
  answerFolderPicker,
  createSnapshot,
  isEmptyFolder,
  patternBytes,
  readTree,
  treeDifferences,
  writeTree,
} from '../harness/kopia';
import { click, completeSetup, control, DEMO, receivedRequests } from '../harness/ui';

const MASTER = 'geri-yukleme-testi-2026';
const FLOW = tr.desktop.restoreRequests.restoreFlow;
const REQUEST_PICKER = 'Geri yükleme için klasör seçin';
const PAGE_PICKER = tr.desktop.restore.pickerTitle;

type RecordedBody = { target_dir?: unknown; duration_ms?: unknown };

/** The repository password, derived from the master password the way the program does. */
async function repositoryPassword(): Promise<string> {
  const login = await fetch(`${DEV_SERVICE_URL}/v1/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: DEMO.email, password: DEMO.password }),
  });
  const { access_token: token } = (await login.json()) as { access_token: string };
  const kdf = await fetch(`${DEV_SERVICE_URL}/v1/accounts/me/master-kdf-params`, {
    headers: { authorization: `Bearer ${token}` },
  });
  const { data } = (await kdf.json()) as { data: { salt: string; params: MasterKdfParams } };
  const { masterKey } = await deriveMasterKey({ password: MASTER, salt: base64ToBytes(data.salt), params: data.params });
  return deriveKopiaRepoPassword(masterKey);
}

/** Keeps every text the restore banner shows, so a short-lived percentage is not missed. */
async function recordBanner(app: App) {
  await app.browser.execute(() => {
    const w = window as unknown as { __bannerTexts: string[]; __bannerObserver?: MutationObserver };
    w.__bannerObserver?.disconnect();
    w.__bannerTexts = [];
    const note = () => {
      const text = document.querySelector('[data-testid="restore-flow-text"]')?.textContent ?? '';
      if (text && w.__bannerTexts.at(-1) !== text) w.__bannerTexts.push(text);
    };
    w.__bannerObserver = new MutationObserver(note);
    w.__bannerObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

async function bannerTexts(app: App): Promise<string[]> {
  return (await app.browser.execute(() => (window as unknown as { __bannerTexts: string[] }).__bannerTexts)) as string[];
}

async function waitBanner(app: App, text: string) {
  const banner = await app.browser.$('[data-testid="restore-flow-text"]');
  await app.browser
    .waitUntil(async () => (await banner.isExisting()) && (await banner.getText()) === text)
    .catch(async () => {
      throw new Error(`the banner never read "${text}"; it showed: ${JSON.stringify(await bannerTexts(app))}`);
    });
}

async function showStatus(app: App, status: string) {
  const select = await app.browser.$('#restore-requests-status');
  await select.waitForDisplayed();
  await select.selectByAttribute('value', status);
}

async function openRequest(app: App, id: string) {
  // WebDriver clicks cells, not table rows.
  await click(app, `tr[data-request-id="${id}"] td`);
  await (await app.browser.$('[data-testid="request-drawer"]')).waitForDisplayed();
}

async function closeDrawer(app: App) {
  await click(app, `[data-testid="request-drawer"] header button[aria-label="${tr.desktop.restoreRequests.actions.close}"]`);
  await (await app.browser.$('[data-testid="request-drawer"]')).waitForExist({ reverse: true });
}

async function drawerButton(app: App, label: string) {
  return app.browser.$('[data-testid="request-drawer"] footer').$(`button=${label}`);
}

async function seedRequest(snapshotId: string, notes: string | null): Promise<string> {
  const seeded = (await control('POST', 'seed', { restoreRequests: [{ snapshot_id: snapshotId, notes }] })) as {
    restoreRequests: { id: string }[];
  };
  return seeded.restoreRequests[0]!.id;
}

/** On the restore page: picks `target` in the native dialog and starts the restore. */
async function pickFolderAndStart(app: App, target: string) {
  await click(app, `button=${tr.desktop.restore.pickFolder}`);
  await answerFolderPicker(inject('display'), PAGE_PICKER, target);
  await app.browser.waitUntil(async () => (await (await app.browser.$('#restore-target')).getValue()) === target, {
    timeoutMsg: 'the chosen folder never showed',
  });
  await recordBanner(app);
  await click(app, '[data-testid="restore-start"]');
}

describe('restores in the real program', () => {
  let app: App;
  let work = '';
  let source = '';
  let snapshotId = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: false });
    work = mkdtempSync(path.join(tmpdir(), 'velmora-e2e-restore-'));
    source = path.join(work, 'kaynak');
    // Enough data for several progress lines, names a Turkish office uses, an empty file.
    writeTree(source, {
      'Bordro/2026-02/Şubat bordrosu.pdf': patternBytes(3 << 20, 1),
      'Bordro/2026-02/özet.txt': 'Toplam: 12.345,67 TL\n',
      'Beyanname/KDV 2026-01.xml': patternBytes(2 << 20, 2),
      'Beyanname/boş.txt': '',
      'arşiv/büyük.bin': patternBytes(5 << 20, 3),
    });

    app = await launchApp();
    await waitForInterface(app.browser);
    await app.browser.execute(() => {
      window.localStorage.setItem('velmora.locale', 'tr');
      window.localStorage.setItem('velmora:tour:completed', '1');
      window.location.reload();
    });
    await waitForInterface(app.browser);
    await completeSetup(app, MASTER);

    // A snapshot in the account's own repository, made the way a backup would make it.
    const accounts = (await control('GET', 'accounts')) as { accounts: { account_id: string; email: string }[] };
    const accountId = accounts.accounts.find((a) => a.email === DEMO.email)!.account_id;
    const dataDir = path.join(app.home, '.local/share/com.velmora.desktop');
    const store = JSON.parse(readFileSync(path.join(dataDir, 'velmora.json'), 'utf8')) as Record<string, string>;
    snapshotId = await createSnapshot(store[`repoConfigFile.${accountId}`]!, await repositoryPassword(), source);
  });

  afterAll(async () => {
    await app?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('accepts a request only after a folder was chosen, restores it byte for byte and reports it', async () => {
    const target = path.join(work, 'hedef-1');
    mkdirSync(target);
    const requestId = await seedRequest(snapshotId, 'Şubat bordrosu lazım <b>acil</b>');
    await control('DELETE', 'requests');

    await click(app, '[data-testid="nav-restore-requests"]');
    await openRequest(app, requestId);
    // The phone's note is shown as the text it is.
    expect(await (await app.browser.$('[data-testid="request-notes"]')).getText()).toBe('Şubat bordrosu lazım <b>acil</b>');
    await (await drawerButton(app, tr.desktop.restoreRequests.actions.accept)).click();
    await recordBanner(app);
    await click(app, '[data-testid="respond-confirm"]');

    // While the folder is being chosen, nothing has been sent.
    await answerFolderPicker(inject('display'), REQUEST_PICKER, target, async () => {
      expect(await receivedRequests(`/v1/restore-requests/${requestId}/respond`)).toEqual([]);
    });
    await waitBanner(app, FLOW.completed.replace('{snapshot}', snapshotId).replace('{target}', target));

    const shown = await bannerTexts(app);
    expect(shown.some((t) => /^Geri yükleme sürüyor: \d+\.\d%$/.test(t)), JSON.stringify(shown)).toBe(true);
    expect(treeDifferences(source, target)).toEqual([]);

    const answers = await receivedRequests(`/v1/restore-requests/${requestId}/respond`);
    expect(answers.map((r) => r.body)).toEqual([{ status: 'accepted', notes: null }]);
    const reports = await receivedRequests(`/v1/restore-requests/${requestId}/complete`);
    expect(reports.map((r) => r.body)).toEqual([{ target_dir: target, duration_ms: expect.any(Number) }]);
    await closeDrawer(app);
  });

  it('into the same folder stops without changing a file, says why, and restores again elsewhere', async () => {
    const target = path.join(work, 'hedef-1');
    const before = readTree(target);
    const requestId = await seedRequest(snapshotId, null);
    await control('DELETE', 'requests');

    // Choosing a status loads that list at once, without waiting for the next refresh.
    await showStatus(app, 'pending');
    await openRequest(app, requestId);
    await (await drawerButton(app, tr.desktop.restoreRequests.actions.accept)).click();
    await recordBanner(app);
    await click(app, '[data-testid="respond-confirm"]');
    await answerFolderPicker(inject('display'), REQUEST_PICKER, target);
    await waitBanner(app, FLOW.failed.replace('{message}', FLOW.noOverwrite));

    const after = readTree(target);
    expect([...after.keys()]).toEqual([...before.keys()]);
    for (const [rel, entry] of before) {
      expect(after.get(rel)!.bytes.equals(entry.bytes), rel).toBe(true);
      expect(after.get(rel)!.mtimeMs, rel).toBe(entry.mtimeMs);
    }
    expect((await receivedRequests(`/v1/restore-requests/${requestId}/complete`)).length).toBe(0);

    // The request stays accepted and can be restored into an empty folder.
    const second = path.join(work, 'hedef-2');
    mkdirSync(second);
    await showStatus(app, 'accepted');
    const restore = await drawerButton(app, tr.desktop.restoreRequests.actions.restore);
    await restore.waitForEnabled();
    await restore.click();
    await answerFolderPicker(inject('display'), REQUEST_PICKER, second);
    await waitBanner(app, FLOW.completed.replace('{snapshot}', snapshotId).replace('{target}', second));
    expect(treeDifferences(source, second)).toEqual([]);
    const reports = await receivedRequests(`/v1/restore-requests/${requestId}/complete`);
    expect(reports.map((r) => (r.body as RecordedBody).target_dir)).toEqual([second]);
    expect((await receivedRequests(`/v1/restore-requests/${requestId}/respond`)).length).toBe(1);
    // Completed, the request has left the "accepted" list, and its drawer with it.
    await (await app.browser.$('[data-testid="request-drawer"]')).waitForExist({ reverse: true });
  });

  it('the restore page restores the chosen backup into an empty folder', async () => {
    const target = path.join(work, 'hedef-3');
    mkdirSync(target);
    expect(isEmptyFolder(target)).toBe(true);
    await control('POST', 'seed', { snapshots: [{ kopia_snapshot_id: snapshotId, source_path: source, document_year: 2026 }] });

    await click(app, '[data-testid="nav-restore"]');
    const select = await app.browser.$('#restore-snapshot');
    await select.waitForDisplayed();
    await select.selectByAttribute('value', snapshotId);
    await pickFolderAndStart(app, target);
    await waitBanner(app, FLOW.completed.replace('{snapshot}', snapshotId).replace('{target}', target));
    expect(treeDifferences(source, target)).toEqual([]);
  });

  it('a backup that is not in this computer\'s repository reads as a plain sentence', async () => {
    // Listed by the service, but made on another computer: Kopia here does not hold it.
    const elsewhere = 'k75e0d1c2b3a49586';
    const target = path.join(work, 'hedef-4');
    mkdirSync(target);
    await control('POST', 'seed', { snapshots: [{ kopia_snapshot_id: elsewhere, source_path: '/baska/bilgisayar', document_year: 2026 }] });

    // The page's list is kept for a while; coming back to the page loads it again once stale.
    await app.browser.waitUntil(
      async () => {
        await click(app, '[data-testid="nav-dashboard"]');
        await click(app, '[data-testid="nav-restore"]');
        await (await app.browser.$('#restore-snapshot')).waitForDisplayed();
        return (await app.browser.$(`#restore-snapshot option[value="${elsewhere}"]`)).isExisting();
      },
      { timeout: 150_000, interval: 5_000, timeoutMsg: 'the other computer\'s backup was never listed' },
    );
    await (await app.browser.$('#restore-snapshot')).selectByAttribute('value', elsewhere);
    await pickFolderAndStart(app, target);
    await waitBanner(app, FLOW.notInRepository);
    expect(isEmptyFolder(target)).toBe(true);
  }, 300_000);
});
