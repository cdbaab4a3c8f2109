// What a user does in the window, and what a test asks the development service.
import { en, tr } from '@velmora/shared';

import type { App } from './app';
import { E2E_WAIT_MS } from './limits';
import { DEV_SERVICE_URL } from './global-setup';

/** The seeded demo account of the development service (no master key until set-up). */
export const DEMO = { email: 'demo@velmora.test', password: 'velmora-demo-2026' };

/** A call of the development service's test control API. */
export async function control(method: string, route: string, body?: unknown): Promise<unknown> {
  const res = await fetch(`${DEV_SERVICE_URL}/__control/${route}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.status === 204 ? null : res.json();
}

export type RecordedRequest = {
  method: string;
  path: string;
  /** The query parameters, decoded. */
  query: Record<string, string>;
  headers: Record<string, string>;
  body: unknown;
  /** The status answered, null while the answer is still out. */
  status: number | null;
};

/** The requests the development service received below a path. */
export async function receivedRequests(pathPrefix: string): Promise<RecordedRequest[]> {
  const answer = (await control('GET', `requests?path=${encodeURIComponent(pathPrefix)}`)) as {
    requests: RecordedRequest[];
  };
  return answer.requests;
}

export async function type(app: App, selector: string, value: string) {
  const field = await app.browser.$(selector);
  await field.waitForDisplayed();
  await field.setValue(value);
}

export async function click(app: App, selector: string) {
  const el = await app.browser.$(selector);
  await el.waitForEnabled();
  await el.click();
}

async function shownText(app: App): Promise<string> {
  return (await app.browser.execute(() => document.body.innerText)) as string;
}

/** Waits for a text in the window; on time-out the error carries what the window shows. */
export async function waitText(app: App, text: string, timeout = E2E_WAIT_MS) {
  try {
    await app.browser.waitUntil(async () => (await shownText(app)).includes(text), { timeout });
  } catch {
    throw new Error(`"${text}" never appeared; the window shows:\n${await shownText(app)}`);
  }
}

/** Waits for the application chrome (the header's navigation). */
export async function waitForChrome(app: App) {
  const nav = await app.browser.$('header nav');
  await nav.waitForDisplayed().catch(async () => {
    throw new Error(`the chrome never showed; the window shows:\n${await shownText(app)}`);
  });
}

export type SignInOptions = {
  /**
   * Whether the onboarding tour may open over the chrome. Off by default: its card covers the
   * header, and only the tour's own tests want it.
   */
  tour?: boolean;
};

/**
 * Marks the onboarding tour as done, as for a user who has already seen it; its card would
 * otherwise cover parts of the header on the first display of the chrome.
 */
export async function skipTour(app: App) {
  await app.browser.execute(() => window.localStorage.setItem('velmora:tour:completed', '1'));
}

export async function signIn(app: App, account = DEMO, { tour = false }: SignInOptions = {}) {
  if (!tour) await skipTour(app);
  await type(app, 'input[name="email"]', account.email);
  await type(app, 'input[name="password"]', account.password);
  await click(app, 'button[type="submit"]');
}

/** After sign-in of an account without a master key: master password, recovery key, repository. */
export async function createMasterPassword(app: App, master: string) {
  const lang = (await app.browser.execute(() => document.documentElement.lang)) === 'en' ? 'en' : 'tr';
  const texts = (lang === 'en' ? en : tr).desktop.setup;
  await waitText(app, texts.masterTitle);
  await type(app, 'input[name="masterPassword"]', master);
  await type(app, 'input[name="masterConfirm"]', master);
  await click(app, 'button[type="submit"]');
  await (await app.browser.$('[data-testid="recovery-key"]')).waitForDisplayed();
  await click(app, 'input[type="checkbox"]');
  await click(app, `button=${texts.continue}`);
  await click(app, `button=${texts.repoInitGo}`);
  await waitForChrome(app);
}

/** After sign-in of an account that has a master key: unlock and wait for the chrome. */
export async function unlock(app: App, master: string) {
  await type(app, 'input[name="masterPassword"]', master);
  await click(app, 'button[type="submit"]');
  await waitForChrome(app);
}

/** First use of the demo account, from the sign-in form to the chrome. */
export async function completeSetup(
  app: App,
  masterPassword: string,
  options: SignInOptions = {},
  account = DEMO,
) {
  await signIn(app, account, options);
  await createMasterPassword(app, masterPassword);
}

/** Sign-in and unlock of an account whose master key is set, up to the chrome. */
export async function signInAndUnlock(app: App, masterPassword: string, options: SignInOptions = {}) {
  await signIn(app, DEMO, options);
  await unlock(app, masterPassword);
}
