// What reaches the wire: the real monitoring client, started by the program with its own
// options, sends through a transport that keeps every request body. Each case puts secrets into
// one field of an event or breadcrumb; no secret may reach the transport as text, hex or base64.
import * as Sentry from '@sentry/browser';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { apiFetch } from '../api/client';
import type { DesktopMonitoringClient } from './errorMonitoring';

const bodies: string[] = [];

vi.mock('./monitoringClient', async () => {
  const real = await import('@sentry/browser');
  const transport = (options: Parameters<typeof real.createTransport>[0]) =>
    real.createTransport(options, async (request) => {
      bodies.push(typeof request.body === 'string' ? request.body : new TextDecoder().decode(request.body));
      return { statusCode: 200 };
    });
  return { ...real, init: (options: Sentry.BrowserOptions) => real.init({ ...options, transport }) };
});

const SECRETS = {
  email: 'ayse.yilmaz@example.com.tr',
  name: 'Ayşe Yılmaz',
  accessToken: 'q8Zt3mXv0LrB2nWk7pYc5sHd9fGj1aUe4iOo6TyRxQw',
  jwt: 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c3JfMSJ9.c2lnbmF0dXJlLXZhbHVlLTEyMw',
  masterPassword: 'gizli-kasa-defteri-31',
  repoPassword: 'depo-parolasi-Kx81',
  recoveryKey: 'ABCD-EFG2-IJK3-MNO4-QRS5-UVW6-XYZ7-ABC2-DEF3-GHI4-JKL5-MNO6-PQR7',
  masterKeyHex: '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08',
  iban: 'TR330006100519786457841326',
  sessionCookie: 'oturum-cerezi-Q7w2',
  ipAddress: '10.20.30.40',
};

const utf8 = (text: string) => Buffer.from(text, 'utf8');
const b64 = (text: string) => utf8(text).toString('base64');
const hex = (text: string) => utf8(text).toString('hex');

/** Every form in which a secret must not appear on the wire. */
function forms(secret: string): string[] {
  const base64 = b64(secret);
  return [
    secret,
    encodeURIComponent(secret),
    encodeURIComponent(secret).replace(/%20/g, '+'),
    hex(secret),
    hex(secret).toUpperCase(),
    base64.replace(/=+$/, ''),
    base64.replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_'),
  ];
}

// Free text: every secret in a shape a text can be recognised by, and the other secrets
// encoded. Secrets that a person chose (a password, a name) are found by the field that holds
// them, never in free text.
const SHAPED = [
  SECRETS.email,
  `Bearer ${SECRETS.accessToken}`,
  `Basic ${b64(`ayse:${SECRETS.masterPassword}`)}`,
  SECRETS.accessToken,
  SECRETS.jwt,
  SECRETS.masterKeyHex,
  SECRETS.recoveryKey,
  SECRETS.iban,
  hex(SECRETS.masterPassword),
  b64(SECRETS.repoPassword),
  b64(SECRETS.name),
  `https://ayse:${SECRETS.masterPassword}@api.example/v1/jobs?search=${encodeURIComponent(SECRETS.name)}#${SECRETS.repoPassword}`,
  `/backup-jobs?search=${encodeURIComponent(SECRETS.name)}`,
].join(' | ');

// Every secret under a field name that tells what it is.
const NAMED = {
  accessToken: SECRETS.accessToken,
  kopiaRepoPassword: SECRETS.repoPassword,
  repoPassword: SECRETS.repoPassword,
  masterPassword: SECRETS.masterPassword,
  recoveryKey: SECRETS.recoveryKey,
  recovery_key: SECRETS.recoveryKey,
  email: SECRETS.email,
  KOPIA_PASSWORD: SECRETS.repoPassword,
  iban: SECRETS.iban,
  nested: { deeper: { 'X-Api-Key': SECRETS.masterKeyHex, displayName: SECRETS.jwt } },
};

class BackupTarget {
  constructor(
    readonly id: string,
    readonly repoPassword: string,
    readonly note: string,
  ) {}
}

function errorWithSecrets(message: string): Error {
  return Object.assign(new Error(message), {
    repoPassword: SECRETS.repoPassword,
    details: { recoveryKey: SECRETS.recoveryKey, owner: SECRETS.email },
    response: { headers: { Authorization: `Bearer ${SECRETS.accessToken}` } },
  });
}

/** A record that holds its secrets inside a class instance, a Map, a Set and an Error. */
function wrapped(): Record<string, unknown> {
  return {
    target: new BackupTarget('t1', SECRETS.masterPassword, SECRETS.email),
    byName: new Map<string, unknown>([
      ['masterPassword', SECRETS.masterPassword],
      ['header', `Bearer ${SECRETS.accessToken}`],
    ]),
    seen: new Set([SECRETS.email, SECRETS.jwt]),
    failure: errorWithSecrets(SHAPED),
  };
}

let client: DesktopMonitoringClient;

type Case = {
  field: string;
  send: (marker: string) => void | Promise<void>;
  /** Texts that must still reach the wire: what the filter keeps. */
  kept?: string[];
};

const CASES: Case[] = [
  {
    field: 'a console line',
    send: (marker) => {
      console.warn(`giriş ${SECRETS.email} ${SECRETS.masterPassword} token=${SECRETS.accessToken}`, {
        password: SECRETS.repoPassword,
      });
      client.captureMessage(marker);
    },
    kept: ['"message":"console output"', '"level":"warning"'],
  },
  {
    field: 'a fetch of a URL with a query',
    send: async (marker) => {
      await apiFetch(`/backup-jobs?search=Ayşe+Yılmaz&access_token=${SECRETS.accessToken}`);
      client.captureMessage(marker);
    },
    kept: ['"url":"http://127.0.0.1:3001/v1/backup-jobs"'],
  },
  { field: 'message', send: (marker) => client.captureMessage(`${marker} ${SHAPED}`) },
  { field: 'exception value', send: (marker) => client.captureException(new Error(`${marker} ${SHAPED}`)) },
  {
    field: "an Error's own properties",
    send: (marker) => client.captureException(errorWithSecrets(marker)),
  },
  {
    field: 'capture context under sensitive names',
    send: (marker) => client.captureException(new Error(marker), { ...NAMED, jobId: 'job-7' }),
    kept: ['"jobId":"job-7"'],
  },
  {
    field: 'capture context in a class instance, Map, Set and Error',
    send: (marker) => client.captureException(new Error(marker), wrapped()),
  },
  {
    field: 'breadcrumb message and data',
    send: (marker) => {
      Sentry.addBreadcrumb({
        category: 'ui.action',
        message: SHAPED,
        data: { arguments: [SHAPED, NAMED], url: `http://127.0.0.1:3001/v1/jobs?search=${SECRETS.name}`, ...NAMED },
      });
      Sentry.addBreadcrumb({
        category: 'navigation',
        data: { from: `/jobs?search=${SECRETS.name}`, to: `/jobs#${SECRETS.masterPassword}` },
      });
      client.captureMessage(marker);
    },
    kept: ['"url":"http://127.0.0.1:3001/v1/jobs"', '"to":"/jobs"'],
  },
  {
    field: 'breadcrumbs carried by the event',
    send: (marker) =>
      void Sentry.captureEvent({
        message: marker,
        breadcrumbs: [
          { category: 'console', level: 'error', message: SECRETS.masterPassword, data: { arguments: [SECRETS.masterPassword, NAMED] } },
          { category: 'fetch', data: { url: `http://127.0.0.1:3001/v1/backup-jobs?search=${SECRETS.name}` } },
          { category: 'custom', message: SHAPED, data: { ...NAMED, list: [SHAPED] } },
        ],
      }),
    kept: ['"level":"error"'],
  },
  {
    field: 'request',
    send: (marker) =>
      void Sentry.captureEvent({
        message: marker,
        request: {
          url: `https://ayse:${SECRETS.masterPassword}@api.example/v1/jobs?search=${SECRETS.name}#${SECRETS.repoPassword}`,
          method: 'POST',
          query_string: `search=${SECRETS.name}&pw=${SECRETS.masterPassword}`,
          cookies: { sid: SECRETS.sessionCookie },
          data: { masterPassword: SECRETS.masterPassword, note: SECRETS.name },
          headers: {
            'X-Access-Token': SECRETS.accessToken,
            Authorization: `Bearer ${SECRETS.accessToken}`,
            Cookie: `sid=${SECRETS.sessionCookie}`,
            Referer: `velmora://localhost/jobs?search=${SECRETS.name}&key=${SECRETS.repoPassword}`,
            'X-Note': SHAPED,
          },
        },
      }),
    kept: ['"url":"https://api.example/v1/jobs"', '"Referer":"velmora://localhost/jobs"'],
  },
  {
    field: 'extra, contexts and tags',
    send: (marker) =>
      void Sentry.captureEvent({
        message: marker,
        extra: { ...NAMED, text: SHAPED, ...wrapped() },
        contexts: { account: { ...NAMED, text: SHAPED } },
        tags: { email: SECRETS.email, masterPassword: SECRETS.masterPassword, note: SHAPED },
      }),
  },
  {
    field: 'user',
    send: (marker) =>
      void Sentry.captureEvent({
        message: marker,
        user: {
          id: 'usr_1',
          username: SECRETS.name,
          email: SECRETS.email,
          ip_address: SECRETS.ipAddress,
          name: SECRETS.name,
        } as Sentry.User,
      }),
    kept: ['"user":{"id":"usr_1"}'],
  },
];

describe('what the monitoring client sends', () => {
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    // The service's answer to apiFetch; the client wraps whatever fetch the page has.
    globalThis.fetch = async () => new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } });
    vi.stubEnv('VITE_MONITORING_DSN', 'https://public@monitoring.example/42');
    const { initErrorMonitoring } = await import('./errorMonitoring');
    client = await initErrorMonitoring();
    expect(client.enabled).toBe(true);
  });
  afterAll(async () => {
    await Sentry.close(10_000);
    globalThis.fetch = realFetch;
    vi.unstubAllEnvs();
  });

  it.each(CASES.map((c, i) => [c.field, c, `probe-${i}`] as const))('%s: no secret reaches the transport', async (_, c, marker) => {
    bodies.length = 0;
    await c.send(marker);
    expect(await Sentry.flush(20_000)).toBe(true);
    const wire = bodies.join('\n');
    expect(wire, 'the event reached the transport').toContain(marker);
    for (const [name, secret] of Object.entries(SECRETS)) {
      for (const form of forms(secret)) expect(wire, `${name} as ${form}`).not.toContain(form);
    }
    for (const text of c.kept ?? []) expect(wire).toContain(text);
  });
});
