import { describe, expect, it } from 'vitest';
import { CATALOGUES } from './locale';
import { translate } from './translate';

const messages = {
  desktop: {
    nav: { dashboard: 'Dashboard' },
    bootstrap: { serverWarning: '{count} failed attempts in the last {window} minutes.' },
    flow: { running: 'Restoring: %{percent}%' },
  },
};

describe('translate', () => {
  it.each([
    ['a text', 'desktop.nav.dashboard', undefined, 'Dashboard'],
    ['a group gives the key', 'desktop.nav', undefined, 'desktop.nav'],
    ['a missing leaf gives the key', 'desktop.nav.nothing', undefined, 'desktop.nav.nothing'],
    ['a path through a text gives the key', 'desktop.nav.dashboard.more', undefined, 'desktop.nav.dashboard.more'],
    ['an inherited property is not a key', 'desktop.nav.toString', undefined, 'desktop.nav.toString'],
    ['no vars keeps placeholders', 'desktop.bootstrap.serverWarning', undefined, '{count} failed attempts in the last {window} minutes.'],
    ['zero is written as 0', 'desktop.bootstrap.serverWarning', { count: 0, window: 15 }, '0 failed attempts in the last 15 minutes.'],
    ['an absent placeholder stays', 'desktop.bootstrap.serverWarning', { count: 3 }, '3 failed attempts in the last {window} minutes.'],
    ['unused vars are ignored', 'desktop.nav.dashboard', { count: 1 }, 'Dashboard'],
    ['a percent with one decimal', 'desktop.flow.running', { percent: '12.5' }, 'Restoring: %12.5%'],
  ])('%s', (_name, key, vars, expected) => {
    expect(translate(messages, key, vars)).toBe(expected);
  });

  it('reads the real catalogues in both languages', () => {
    expect(translate(CATALOGUES.en, 'desktop.restoreRequests.nav.badgeAriaLabel', { count: '99+' })).toBe(
      'Pending restore requests: 99+',
    );
    expect(translate(CATALOGUES.tr, 'desktop.help.drawerSubtitle', { shortcut: 'F1' })).toBe(
      'F1 ile her zaman açabilirsiniz',
    );
  });
});
