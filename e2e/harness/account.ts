// First use of an account in the window, as a user does it: sign in, create the master
// password, keep the recovery key, prepare the repository.
import { en, tr } from '@velmora/shared';

import type { App } from './app';
import { click, DEMO, signIn, type, waitForChrome, waitText } from './ui';

export async function setUpAccount(app: App, master: string, locale: 'tr' | 'en', account = DEMO) {
  const texts = (locale === 'tr' ? tr : en).desktop.setup;
  await signIn(app, account);
  await waitText(app, texts.masterTitle);
  await type(app, 'input[name="masterPassword"]', master);
  await type(app, 'input[name="masterConfirm"]', master);
  await click(app, 'button[type="submit"]');
  await (await app.browser.$('[data-testid="recovery-key"]')).waitForDisplayed({ timeout: 90_000 });
  await click(app, 'input[type="checkbox"]');
  await click(app, `button=${texts.continue}`);
  await click(app, `button=${texts.repoInitGo}`);
  await waitForChrome(app);
}
