// First use and return of a user in the real program: sign-in, master password, recovery key,
// local repository; then, after a restart, unlock with a wrong and then the right password.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { click, control, DEMO, receivedRequests as requests, signIn, type, waitForChrome, waitText } from '../harness/ui';

const MASTER = 'kirmizi-elma-2026';

/** Picks the interface language the way a saved choice would, then starts the page anew. */
async function useLanguage(app: App, locale: 'tr' | 'en') {
  await app.browser.execute((l: string) => {
    window.localStorage.setItem('velmora.locale', l);
    window.location.reload();
  }, locale);
  await waitForInterface(app.browser);
  await app.browser.waitUntil(async () => (await app.browser.execute(() => document.documentElement.lang)) === locale, {
    timeout: 20_000,
  });
}

function filesBelow(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? filesBelow(full) : [full];
  });
}

describe('first use and return', () => {
  let app: App | undefined;
  let home = '';
  let recoveryKey = '';
  let accountId = '';
  const secrets: string[] = [MASTER];

  beforeAll(async () => {
    await control('POST', 'reset', { data: false });
    await control('DELETE', 'requests');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('signs in, creates the master password and the recovery key, and prepares the repository', async () => {
    app = await launchApp();
    home = app.home;
    await waitForInterface(app.browser);
    await useLanguage(app, 'tr');
    await signIn(app);

    await waitText(app, 'Master parola oluşturun');
    await type(app, 'input[name="masterPassword"]', MASTER);
    await type(app, 'input[name="masterConfirm"]', MASTER);
    await click(app, 'button[type="submit"]');

    const box = await app.browser.$('[data-testid="recovery-key"]');
    await box.waitForDisplayed({ timeout: 60_000 });
    recoveryKey = (await box.getText()).trim();
    expect(recoveryKey).toMatch(/^([A-Z2-7]{4}-){12}[A-Z2-7]{4}$/);
    secrets.push(recoveryKey, recoveryKey.replaceAll('-', ''));

    const next = await app.browser.$('button=Devam');
    expect(await next.isEnabled()).toBe(false);
    await click(app, 'input[type="checkbox"]');
    await click(app, 'button=Devam');

    await waitText(app, 'Yedek deposu hazırlanıyor');
    await click(app, "button=Depoyu hazırla ve panele geç");
    await waitForChrome(app);

    const uploads = await requests('/v1/accounts/me/master-kdf');
    const upload = uploads.find((r) => r.method === 'POST');
    expect(upload).toBeDefined();
    const accounts = (await control('GET', 'accounts')) as { accounts: { account_id: string; email: string; master_kdf_set: boolean }[] };
    const demo = accounts.accounts.find((a) => a.email === DEMO.email)!;
    expect(demo.master_kdf_set).toBe(true);
    accountId = demo.account_id;

    const dataDir = path.join(home, '.local/share/com.velmora.desktop');
    const store = JSON.parse(readFileSync(path.join(dataDir, 'velmora.json'), 'utf8')) as Record<string, unknown>;
    const configFile = store[`repoConfigFile.${accountId}`] as string;
    expect(configFile).toContain(path.join(dataDir, 'Velmora', 'configs'));
    expect(existsSync(configFile)).toBe(true);
    expect(filesBelow(path.join(dataDir, 'Velmora', 'repo')).length).toBeGreaterThan(0);
  });

  it('after a restart unlocks with the right password only, reporting each attempt', async () => {
    await app!.stop({ keepHome: true });
    app = await launchApp({ home });
    await waitForInterface(app.browser);
    await useLanguage(app, 'en');
    await signIn(app);

    await waitText(app, 'Enter your master password');
    await control('DELETE', 'requests');
    await type(app, 'input[name="masterPassword"]', 'not-the-master-password');
    await click(app, 'button[type="submit"]');
    await waitText(app, 'Wrong master password. Please try again.');
    const failed = await requests('/v1/accounts/me/master-unseal/attempt');
    expect(failed.map((r) => r.body)).toEqual([{ success: false }]);

    await type(app, 'input[name="masterPassword"]', MASTER);
    await click(app, 'button[type="submit"]');
    await waitForChrome(app);
    const attempts = await requests('/v1/accounts/me/master-unseal/attempt');
    expect(attempts.map((r) => r.body)).toEqual([{ success: false }, { success: true }]);
  });

  it('leaves no secret in the log, the store files or local storage', async () => {
    const storage = (await app!.browser.execute(() => JSON.stringify({ ...window.localStorage }))) as string;
    const dataDir = path.join(home, '.local/share/com.velmora.desktop');
    const storeFiles = readdirSync(dataDir)
      .filter((f) => f.endsWith('.json'))
      .map((f) => readFileSync(path.join(dataDir, f), 'utf8'));
    const places = { log: app!.output(), storage, stores: storeFiles.join('\n') };
    for (const [where, text] of Object.entries(places)) {
      for (const secret of secrets) expect(text.includes(secret), `${where} holds a secret`).toBe(false);
      expect(/bearer\s+[a-z0-9._-]{8,}/i.test(text), `${where} holds a token`).toBe(false);
    }
  });
});
