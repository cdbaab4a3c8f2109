import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The published client is replaced by spies; every test loads the module anew, because it
// keeps its first answer for the life of the page.
vi.mock('@sentry/browser', () => ({ init: vi.fn(), captureException: vi.fn(), captureMessage: vi.fn() }));

type Sentry = typeof import('@sentry/browser');
type Monitoring = typeof import('./errorMonitoring');

async function load(env: Record<string, string>): Promise<{ monitoring: Monitoring; sentry: Sentry }> {
  vi.resetModules();
  for (const [name, value] of Object.entries(env)) vi.stubEnv(name, value);
  const sentry = await import('@sentry/browser');
  const monitoring = await import('./errorMonitoring');
  return { monitoring, sentry };
}

const KEY = 'https://public@monitoring.example/42';

function initOptions(sentry: Sentry) {
  expect(sentry.init).toHaveBeenCalledTimes(1);
  return vi.mocked(sentry.init).mock.calls[0]![0]!;
}

beforeEach(() => {
  vi.resetAllMocks();
  // A shipped build has no environment name or release unless the build sets them.
  vi.stubEnv('VITE_MONITORING_ENVIRONMENT', '');
  vi.stubEnv('VITE_MONITORING_RELEASE', '');
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.doUnmock('./monitoringClient');
});

describe('initErrorMonitoring: on or off', () => {
  it.each(['', '   ', 'off', ' OFF ', 'disabled', 'Disabled', 'none', 'None', '\tnone\n'])(
    'key %j: off, and the client is never loaded',
    async (key) => {
      const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: key });
      const client = await monitoring.initErrorMonitoring();
      expect(client).toBe(monitoring.NOOP_CLIENT);
      expect(client.enabled).toBe(false);
      expect(sentry.init).not.toHaveBeenCalled();
    },
  );

  it.each(['0', KEY, `  ${KEY}  `])('key %j: on, with the key trimmed', async (key) => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: key });
    const client = await monitoring.initErrorMonitoring();
    expect(client.enabled).toBe(true);
    expect(initOptions(sentry).dsn).toBe(key.trim());
  });

  it('answers the first client to every later and every concurrent call', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    const [a, b] = await Promise.all([monitoring.initErrorMonitoring(), monitoring.initErrorMonitoring()]);
    const c = await monitoring.initErrorMonitoring();
    expect(b).toBe(a);
    expect(c).toBe(a);
    expect(sentry.init).toHaveBeenCalledTimes(1);
  });

  it('stays off for the page when the client cannot be loaded', async () => {
    vi.doMock('./monitoringClient', () => {
      throw new Error('document missing');
    });
    const { monitoring } = await load({ VITE_MONITORING_DSN: KEY });
    expect(await monitoring.initErrorMonitoring()).toBe(monitoring.NOOP_CLIENT);
    expect(await monitoring.initErrorMonitoring()).toBe(monitoring.NOOP_CLIENT);
  });

  it('stays off when the client refuses its options', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    vi.mocked(sentry.init).mockImplementation(() => {
      throw new Error('bad options');
    });
    expect(await monitoring.initErrorMonitoring()).toBe(monitoring.NOOP_CLIENT);
  });
});

describe('initErrorMonitoring: client options', () => {
  it.each([
    [{ VITE_MONITORING_ENVIRONMENT: 'staging', MODE: 'production' }, 'staging', 0],
    [{ VITE_MONITORING_ENVIRONMENT: ' production ', MODE: 'development' }, 'production', 0.05],
    [{ MODE: 'production' }, 'production', 0.05],
    [{ MODE: 'development' }, 'development', 0],
    [{ MODE: '' }, 'production', 0.05],
  ])('%j: environment %s, trace sampling %d', async (env, environment, rate) => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY, ...env });
    await monitoring.initErrorMonitoring();
    expect(initOptions(sentry)).toMatchObject({ environment, tracesSampleRate: rate, sendDefaultPii: false });
  });

  it.each([
    [' 0.1.0+42 ', { release: '0.1.0+42' }],
    ['', {}],
  ])('release setting %j: passed only when set', async (release, expected) => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY, VITE_MONITORING_RELEASE: release });
    await monitoring.initErrorMonitoring();
    const options = initOptions(sentry);
    expect('release' in options ? { release: options.release } : {}).toEqual(expected);
  });

  it('scrubs every event before it is sent', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    await monitoring.initErrorMonitoring();
    const beforeSend = initOptions(sentry).beforeSend!;
    const event = {
      type: undefined,
      request: { headers: { authorization: 'Bearer abc', Accept: 'application/json' } },
      user: { id: 'usr_1', email: 'a@b.test' },
    };
    const sent = beforeSend(event, {});
    expect(sent).toEqual({
      type: undefined,
      request: { headers: { authorization: '[Filtered]', Accept: 'application/json' } },
      user: { id: 'usr_1' },
    });
  });

  it('scrubs every breadcrumb before it is kept', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    await monitoring.initErrorMonitoring();
    const beforeBreadcrumb = initOptions(sentry).beforeBreadcrumb!;
    const crumb = { category: 'fetch', data: { url: 'http://127.0.0.1:3001/v1/jobs?search=x', method: 'GET' } };
    expect(beforeBreadcrumb(crumb)).toEqual({ category: 'fetch', data: { url: 'http://127.0.0.1:3001/v1/jobs', method: 'GET' } });
  });
});

describe('captures', () => {
  it('passes a context as extra data with secrets replaced at every depth', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    const client = await monitoring.initErrorMonitoring();
    const error = new Error('restore failed');
    client.captureException(error, { Password: 'p', job: { id: 'j1', token: 't' } });
    expect(sentry.captureException).toHaveBeenCalledWith(error, {
      extra: { Password: '[Filtered]', job: { id: 'j1', token: '[Filtered]' } },
    });
  });

  it('sends no extra data without a context, and "info" as the default level', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    const client = await monitoring.initErrorMonitoring();
    const error = new Error('x');
    client.captureException(error);
    expect(vi.mocked(sentry.captureException).mock.calls[0]).toEqual([error]);
    client.captureMessage('hello');
    client.captureMessage('careful', 'warning');
    expect(vi.mocked(sentry.captureMessage).mock.calls).toEqual([
      ['hello', 'info'],
      ['careful', 'warning'],
    ]);
  });

  it('swallows whatever the client throws', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: KEY });
    const client = await monitoring.initErrorMonitoring();
    vi.mocked(sentry.captureException).mockImplementation(() => {
      throw new Error('transport down');
    });
    vi.mocked(sentry.captureMessage).mockImplementation(() => {
      throw new Error('transport down');
    });
    expect(() => client.captureException(new Error('x'), { a: 1 })).not.toThrow();
    expect(() => client.captureMessage('m', 'error')).not.toThrow();
  });

  it('does nothing when off', async () => {
    const { monitoring, sentry } = await load({ VITE_MONITORING_DSN: 'off' });
    const client = await monitoring.initErrorMonitoring();
    client.captureException(new Error('x'), { password: 'p' });
    client.captureMessage('m');
    expect(sentry.captureException).not.toHaveBeenCalled();
    expect(sentry.captureMessage).not.toHaveBeenCalled();
  });
});
