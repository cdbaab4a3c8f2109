// First use and return of a user in the real program: sign-in, master password, recovery key,
// local repository; then, after a restart, unlock with a wrong and then the right password.
// Along the way the service misbehaves as real ones do: it suggests cheap key parameters, lets
// the session expire during the upload, and answers a request only after the user has moved on.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { click, control, receivedRequests, signIn, type, waitForChrome, waitText, type RecordedRequest } from '../harness/ui';

const MASTER = 'kirmizi-elma-2026';
// An account of its own, so that the test knows the salt the service keeps for it.
const USER = { email: 'ilk-kurulum@velmora.test', password: 'velmora-ilk-2026' };
const SALT = 'q83vEjRWeJCrze8SNFZ4kA==';

/** Picks the interface language the way a saved choice would, then starts the page anew. */
async function useLanguage(app: App, locale: 'tr' | 'en') {
  await app.browser.execute((l: string) => {
    window.localStorage.setItem('velmora.locale', l);
    window.location.reload();
  }, locale);
  await waitForInterface(app.browser);
  await app.browser.waitUntil(async () => (await app.browser.execute(() => document.documentElement.lang)) === locale);
}

/** The requests below a path, each with the status the service answered (null while it waits). */
async function requests(path: string) {
  return (await receivedRequests(path)) as (RecordedRequest & { status: number | null })[];
}

/** How many answers of the service to `path` the page has received so far. */
async function answersReceived(app: App, path: string): Promise<number> {
  return (await app.browser.execute(
    (p: string) => performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === p).length,
    path,
  )) as number;
}

/** Resolves once the page has received `count` answers to `path` and acted on them. */
async function pageReceived(app: App, path: string, count: number) {
  await app.browser.waitUntil(async () => (await answersReceived(app, path)) >= count, {
    timeoutMsg: `the page never received ${count} answers to ${path}`,
  });
  // The answer's handlers run within a few tasks of its arrival.
  await app.browser.executeAsync((done: () => void) => {
    let frames = 0;
    const next = () => (++frames >= 3 ? done() : setTimeout(() => requestAnimationFrame(next), 0));
    next();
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
    await control('POST', 'seed', { accounts: [{ ...USER, salt: SALT }] });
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

    // The brand's look: primary action in brand 600, the wordmark 3.5rem high.
    await (await app.browser.$('input[name="email"]')).waitForDisplayed();
    const look = (await app.browser.execute(() => {
      const button = document.querySelector('button[type="submit"]')!;
      const logo = document.querySelector('img[alt="Velmora"]')!;
      return { button: getComputedStyle(button).backgroundColor, logo: getComputedStyle(logo).height };
    })) as { button: string; logo: string };
    expect(look).toEqual({ button: 'rgb(31, 122, 169)', logo: '56px' });

    // The web view shows no bubble for a refused field: the form's error line says why.
    await type(app, 'input[name="email"]', 'ali@');
    await type(app, 'input[name="password"]', USER.password);
    await click(app, 'button[type="submit"]');
    const refusal = await app.browser.$('[role="alert"]');
    await refusal.waitForDisplayed();
    expect((await refusal.getText()).trim()).not.toBe('');
    expect(await requests('/v1/auth/login')).toEqual([]);

    // The service suggests parameters far cheaper than the built-in ones; the key ignores them.
    await control('POST', 'faults', {
      path: '/v1/accounts/me/master-kdf-params',
      method: 'GET',
      json: { data: { salt: SALT, params: { algorithm: 'argon2id', m: 8192, t: 1, p: 1, version: 1 } } },
    });
    await signIn(app, USER);

    await waitText(app, 'Master parola oluşturun');
    await type(app, 'input[name="masterPassword"]', MASTER);
    await type(app, 'input[name="masterConfirm"]', MASTER);
    await click(app, 'button[type="submit"]');

    const box = await app.browser.$('[data-testid="recovery-key"]');
    await box.waitForDisplayed();
    recoveryKey = (await box.getText()).trim();
    expect(recoveryKey).toMatch(/^([A-Z2-7]{4}-){12}[A-Z2-7]{4}$/);
    secrets.push(recoveryKey, recoveryKey.replaceAll('-', ''));

    const next = await app.browser.$('button=Devam');
    expect(await next.isEnabled()).toBe(false);
    await click(app, 'input[type="checkbox"]');

    // The session expires during the upload: signing in again as the same account returns to
    // the same recovery key, the one the user may already have written down.
    await control('POST', 'faults', { path: '/v1/accounts/me/master-kdf', method: 'POST', status: 401 });
    await click(app, 'button=Devam');
    await waitText(app, 'Oturumunuzun süresi doldu. Lütfen yeniden giriş yapın.');
    await signIn(app, USER);
    const again = await app.browser.$('[data-testid="recovery-key"]');
    await again.waitForDisplayed();
    expect((await again.getText()).trim()).toBe(recoveryKey);
    expect(await (await app.browser.$('input[type="checkbox"]')).isSelected()).toBe(true);
    await click(app, 'button=Devam');

    await waitText(app, 'Yedek deposu hazırlanıyor');
    expect(await requests('/v1/accounts/me/master-kdf-params')).toHaveLength(1);
    await click(app, "button=Depoyu hazırla ve panele geç");
    await waitForChrome(app);

    const uploads = (await requests('/v1/accounts/me/master-kdf')).filter((r) => r.method === 'POST');
    expect(uploads.map((r) => r.status)).toEqual([401, 201]);
    const accounts = (await control('GET', 'accounts')) as { accounts: { account_id: string; email: string; master_kdf_set: boolean }[] };
    const user = accounts.accounts.find((a) => a.email === USER.email)!;
    expect(user.master_kdf_set).toBe(true);
    accountId = user.account_id;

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
    await signIn(app, USER);

    await waitText(app, 'Enter your master password');
    await control('DELETE', 'requests');
    await type(app, 'input[name="masterPassword"]', 'not-the-master-password');
    await click(app, 'button[type="submit"]');
    await waitText(app, 'Wrong master password. Please try again.');
    const failed = await requests('/v1/accounts/me/master-unseal/attempt');
    expect(failed.map((r) => r.body)).toEqual([{ success: false }]);

    // Sign out and in again while the service holds the wizard's master-key answer: the gate
    // hands the new session to the unlock screen at once, and the late answer must not undo
    // the unlock that follows.
    await click(app, 'button=Sign out');
    await waitText(app, 'Sign in to your account');
    await control('POST', 'faults', { path: '/v1/accounts/me/master-kdf', method: 'GET', hold: true });
    const before = (await requests('/v1/accounts/me/master-kdf')).length;
    const received = await answersReceived(app, '/v1/accounts/me/master-kdf');
    await signIn(app, USER);
    await waitText(app, 'Enter your master password');

    await type(app, 'input[name="masterPassword"]', MASTER);
    await click(app, 'button[type="submit"]');
    await waitForChrome(app);
    const held = (await requests('/v1/accounts/me/master-kdf'))[before]!;
    expect(held.status, 'the held answer came before the unlock: the test proves nothing').toBeNull();
    const attempts = await requests('/v1/accounts/me/master-unseal/attempt');
    expect(attempts.map((r) => r.body)).toEqual([{ success: false }, { success: true }]);

    // The wizard's held answer, let go only now, and the unlock screen's own.
    await control('DELETE', 'faults');
    await pageReceived(app, '/v1/accounts/me/master-kdf', received + 2);
    expect(await app.browser.execute(() => document.querySelector('header nav') !== null)).toBe(true);
    expect(await app.browser.execute(() => document.body.innerText.includes('Enter your master password'))).toBe(false);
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
