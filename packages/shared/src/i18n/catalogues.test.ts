import { describe, expect, it } from 'vitest';
import { en } from './en';
import { tr } from './tr';

type Tree = { [key: string]: string | Tree };

function leaves(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix + key;
    if (typeof value === 'string') out.set(path, value);
    else for (const [k, v] of leaves(value, path + '.')) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

// Texts that no screen shows yet but that the catalogues carry for the service's other clients.
const CARRIED = [
  'restoreRequests.toast.acceptOk',
  'restoreRequests.toast.rejectOk',
  'restoreRequests.restoreFlow.pickDirectoryTitle',
  'restoreRequests.restoreFlow.pickDirectoryRequired',
  'settings.securityRecoveryAge',
  'settings.byosManageLink',
  'dashboard.welcome',
  'dashboard.accountTypeLabel',
  ...[
    'repoTitle',
    'repoReady',
    'repoNotInit',
    'repoFallbackPath',
    'recentTitle',
    'recentEmpty',
    'recentList',
    'scheduleTitle',
    'scheduleManual',
    'scheduleNote',
  ].map((k) => `dashboard.cards.${k}`),
  ...['title', 'newButton', 'loading', 'fetchError', 'emptyHint'].map((k) => `dashboard.recentSection.${k}`),
  'setup.uploadAlreadySet',
  'bootstrap.errorUnauthorized',
  'jobs.banner.cta',
  ...[
    'title',
    'saveDraft',
    'descriptionLabel',
    'timezoneLabel',
    'retentionTitle',
    'retentionKeepLatest',
    'retentionKeepDaily',
    'retentionKeepWeekly',
    'retentionKeepMonthly',
  ].map((k) => `jobs.wizard.${k}`),
  'jobs.dashboard.welcome',
  'jobs.dashboard.summary',
].map((k) => `desktop.${k}`);

describe('message catalogues', () => {
  const trLeaves = leaves(tr);
  const enLeaves = leaves(en);

  it('have identical key sets', () => {
    expect([...enLeaves.keys()].sort()).toEqual([...trLeaves.keys()].sort());
  });

  it('carry the texts that no screen shows yet, in both languages', () => {
    const missing = CARRIED.filter((key) => !trLeaves.has(key) || !enLeaves.has(key));
    expect(missing).toEqual([]);
  });

  it('use the same placeholders in both languages and no empty text', () => {
    for (const [key, trText] of trLeaves) {
      const enText = enLeaves.get(key) ?? '';
      expect(trText.trim(), key).not.toBe('');
      expect(enText.trim(), key).not.toBe('');
      expect(placeholders(enText), key).toEqual(placeholders(trText));
    }
  });
});
