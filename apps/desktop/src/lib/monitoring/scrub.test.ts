import { describe, expect, it } from 'vitest';
import { CRAFTED, eventWith, prose, repeatTo } from '../../../bench/scrubInputs';
import {
  CONSOLE_TEXT,
  MAX_TEXT_BYTES,
  SCRUB_PLACEHOLDER,
  cleanText,
  cleanUncutText,
  isSensitiveKey,
  scrubBreadcrumb,
  scrubEvent,
  scrubPii,
  scrubValue,
  type ScrubbableEvent,
} from './scrub';

const F = SCRUB_PLACEHOLDER;
// A service id: a lower-case prefix, "_" and a ULID.
const JOB_ID = 'job_01HZY8K3M4N5P6Q7R8S9TVWXYZ';
// A key with the shape of a service id: only where it stands, never by its shape, is it told apart.
const ID_SHAPED_KEY = 'sk_PKC93NDTHMTA9N6Z1D6M6N47RW';

describe('isSensitiveKey', () => {
  it.each([
    'password', 'Password', 'TOKEN', 'Cookie', 'access_token', 'refresh_token', 'magic_link', 'authorization', 'card_number',
    'accessToken', 'kopiaRepoPassword', 'repoPassword', 'masterPassword', 'KOPIA_PASSWORD', 'passwd', 'passphrase',
    'recoveryKey', 'recovery_key', 'recoverykey', 'masterkey', 'apikey', 'X-Api-Key', 'key', 'keys', 'keyId', 'APIKey',
    'X-Access-Token', 'Set-Cookie', 'sessionId', 'email', 'emailAddress', 'mailto', 'iban', 'clientSecret', 'credentials',
  ])('%s is sensitive', (name) => {
    expect(isSensitiveKey(name)).toBe(true);
  });

  it.each(['jobId', 'path', 'url', 'message', 'keyboard', 'keyword', 'keystroke', 'monkey', 'turkey', 'username', 'Referer', 'status_code'])(
    '%s is not',
    (name) => {
      expect(isSensitiveKey(name)).toBe(false);
    },
  );
});

describe('cleanText', () => {
  it.each([
    ['an e-mail address', 'sent to ayşe.yılmaz@örnek.com.tr today', `sent to ${F} today`],
    ['a bearer credential', 'header Bearer q8Zt3mXv0LrB2nWk.7pYc5sHd9fGj=', `header ${F}`],
    ['a short bearer credential', 'bearer abc', F],
    ['a basic credential', 'Basic dXNlcjpwYXNzd29yZA==', F],
    ['a JWT', 'jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln end', `jwt ${F} end`],
    ['a long hex run', 'key 9f86d081884c7d659a2feaa0c55ad015 used', `key ${F} used`],
    ['a base64 run', 'sealed Z2l6bGkta2FzYS1kZWZ0ZXJpLTMx=', `sealed ${F}`],
    ['a short mixed-case base64 run', 'name QXnFn2UgWcSxbG1heg==', `name ${F}`],
    ['a base32 recovery key', 'ABCD-EFG2-IJK3-MNO4-QRS5-UVW6-XYZ7', F],
    ['a URL: user part, query and fragment', 'GET https://u:p@api.example:8443/v1/jobs?search=x&token=y#z failed', 'GET https://api.example:8443/v1/jobs failed'],
    ['a token in a URL path', 'http://127.0.0.1:3001/v1/jobs/9f86d081884c7d659a2feaa0c55ad015/runs', 'http://127.0.0.1:3001/v1/jobs/[Filtered]/runs'],
    ['an e-mail in a URL path', 'velmora://localhost/users/ayse%40example.com', `velmora://localhost/users/${F}`],
    ['a URL as a whole, blanks in its query', 'http://127.0.0.1:3001/v1/backup-jobs?search=Ayşe Yılmaz', 'http://127.0.0.1:3001/v1/backup-jobs'],
    ['a path as a whole, blanks in its query', '/backup-jobs?search=Ayşe Yılmaz#x', '/backup-jobs'],
    ['a path with a query in text', 'fetch /backup-jobs?search=Ay%C5%9Fe failed', 'fetch /backup-jobs failed'],
    ['a percent-encoded e-mail address', 'sent to ayse.yilmaz%40example.com today', `sent to ${F} today`],
    ['an e-mail address encoded twice', 'sent to ayse.yilmaz%2540example.com today', `sent to ${F} today`],
    ['an encoded e-mail address with an encoded domain', 'to ay%C5%9Fe%40%C3%B6rnek.com.tr', `to ${F}`],
    ['an e-mail address with "&#64;"', 'to ayse&#64;example.com', `to ${F}`],
    ['an e-mail address with "&#x40;"', 'to ayse&#x40;example.com', `to ${F}`],
    ['an e-mail address with "&commat;"', 'to ayse&commat;example.com', `to ${F}`],
    ['an e-mail address with an escaped entity', 'to ayse&amp;#64;example.com', `to ${F}`],
    ['an encoded e-mail address in a request line', 'GET /v1/users/ayse.yilmaz%40example.com', `GET /v1/users/${F}`],
    ['an e-mail address with "&#64;" and a "." before it', 'to ayse.yilmaz&#64;example.com', `to ${F}`],
    ['addresses with "&#x40;", "&amp;#64;", "&#064;" and "+", "-", "_", "%" before them', 'to ayse+tag&#x40;example.com, ay-se_x&amp;#64;example.com and ay%C5%9Fe.y&#064;example.com.tr', `to ${F}, ${F} and ${F}`],
    ['an address with "&#64;" in a path with a query', '/users/ayse.yilmaz&#64;example.com?x=1', `/users/${F}`],
    ['an address with "&#64;" in a URL’s path', 'open https://api.example.com/users/ayse.yilmaz&#64;example.com now', `open https://api.example.com/users/${F} now`],
    ['addresses run together', 'to a.b&#x40;c.com.d-e@f.com', `to ${F}`],
    ['the query of a URL without a scheme', 'fetch api.example.com/v1/users?email=ayse%40example.com&x=1 failed', 'fetch api.example.com/v1/users failed'],
    ['the query and fragment of a relative path', 'load v1/users/x?y=z#top failed', 'load v1/users/x failed'],
    ['a query after a bare name', 'users?email=a failed', 'users'],
    ['the fragment of a file name', 'see index.html#install', 'see index.html'],
    ['a query in brackets', '(see /jobs?id=1)', '(see /jobs)'],
    ['a query that holds ">"', 'GET /v1/auth/verify?next=a>b&code=481516 failed', 'GET /v1/auth/verify failed'],
    ['a query that holds "`"', 'GET /v1/jobs?q=`x`&token=hunter2x 500', 'GET /v1/jobs 500'],
    ['a URL’s query that holds ">"', 'GET https://api.example.com/v1/auth/verify?next=a>b&code=481516 failed', 'GET https://api.example.com/v1/auth/verify failed'],
    ['a query that holds quotes and brackets, to the end of its word', 'sent {"url":"/jobs?q=a)&token=t","next":"x"}, then', 'sent {"url":"/jobs"}, then'],
    ['a credential after a query’s "Bearer"', 'GET /v1/jobs?auth=Bearer abc123 failed', 'GET /v1/jobs failed'],
    ['a schemeless URL as a whole, blanks in its query', 'api.example.com/v1/users?search=Ayşe Yılmaz', 'api.example.com/v1/users'],
    ['a service id joined to more characters', `${JOB_ID}Q8Zt3mXv`, F],
    ['a service id joined to a token by "-"', `${JOB_ID}-Q8Zt3mXv0LrB2nWk7pYc`, F],
    ['a service id before a token in a run', `${JOB_ID}/Q8Zt3mXv0LrB2nWk7pYc`, F],
    ['a service id before a hex run', `${JOB_ID}=9f86d081884c7d659a2feaa0c55ad015`, F],
    ['a service id joined to a token by "="', 'job_01ARZ3NDEKTSV4RRFFQ69G5FAV=QEZTPWY7P37CFGJ3', F],
    ['an id-shaped key after a secret’s name and "="', `apikey=${ID_SHAPED_KEY}`, `apikey=${F}`],
    ['an id-shaped key as a secret’s value in JSON and in a header', `{"token": "${ID_SHAPED_KEY}"} X-Api-Key: ${ID_SHAPED_KEY}`, `{"token": "${F}"} X-Api-Key: ${F}`],
    ['an id-shaped key after a secret’s name that a query cut takes', `GET /v1/x?a=1&"secret": ${ID_SHAPED_KEY}`, `GET /v1/x": ${F}`],
    ['a service id after base64', `Zm9vYmFyYmF6cXV4cXV1eA==${JOB_ID}`, F],
    ['an id with a capital in its prefix', 'Job_01HZY8K3M4N5P6Q7R8S9TVWXYZ', F],
    ['an id with 25 characters after the prefix', 'job_01HZY8K3M4N5P6Q7R8S9TVWXY', F],
    ['an id with letters outside base-32', 'job_01HZY8K3M4N5P6Q7R8S9TVWXIL', F],
    ['an id in lower case', 'job_01hzy8k3m4n5p6q7r8s9tvwxyz', F],
  ])('replaces %s', (_, text, expected) => {
    expect(cleanText(text)).toBe(expected);
  });

  it.each([
    'Yedekleme işi başlatılamadı (monitoring-probe-1)',
    "Cannot read properties of undefined (reading 'scheduleConfig')",
    'at velmora://localhost/assets/index-C7zL43tb.js:12:5',
    'at velmora://localhost/assets/monitoringClient-BE25E_8l.js:15:3',
    'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
    'HTTP 503 at 2026-12-16T10:42:17.000Z, job 42',
    'Why? Because it failed. C# and F#, issue #42, really?!',
    JOB_ID,
    `job ${JOB_ID} failed after 3 tries`,
    `/v1/jobs/${JOB_ID}/runs`,
    `v1/jobs/${JOB_ID}/runs`,
    `jobId=${JOB_ID}`,
    `{"jobId":"${JOB_ID}","runId": "${JOB_ID}"}`,
    `http://127.0.0.1:3001/v1/jobs/${JOB_ID}/runs`,
  ])('keeps ordinary text: %s', (text) => {
    expect(cleanText(text)).toBe(text);
  });
});

describe('the text rule on crafted texts', () => {
  // Large enough that the patterns this rule once had took seconds on each (the benchmark
  // shows the times); divisible by every unit's length.
  const SIZE = 240 * 1024;
  const secret = 'ayse.yilmaz%40example.com';
  // What each message text becomes; every other one stays as it is.
  const changed: Record<string, string> = {
    // Every three parts are one JWT.
    '"eyJa." repeated (JWT parts)': `${F}.`.repeat(SIZE / 15),
    '"a" repeated (one word)': F,
    // The query runs to the end of its word; a closing mark at the end stays.
    '"b=`<>&" repeated (one query)': 'GET /a>',
    '"a.b?c " repeated (queries)': 'a.b '.repeat(SIZE / 6),
    '"x.?Bearer y " repeated (scheme ends query)': 'x. '.repeat(SIZE / 12),
    '"a.b&#64;" repeated (encoded "@")': `${F};`,
    '"x&#64;a.b " repeated (addresses)': `${F} `.repeat(SIZE / 10),
    '"a@b.c_" repeated (joined addresses)': `${F}_`,
    '"job_…==" repeated (ids joined)': F,
    '"key: sk_…" repeated (secret ids)': `key: ${F}      `.repeat(SIZE / 40),
  };

  it.each(CRAFTED.filter((c) => c.place === 'message').map((c) => [c.name, c.text] as const))('%s, then an address', (name, text) => {
    const crafted = text(SIZE);
    expect(cleanUncutText(`${crafted} ${secret}`)).toBe(`${changed[name] ?? crafted} ${F}`);
  });

  it.each([
    ['"?" repeated', repeatTo('?', SIZE), ''],
    ['"/?#" repeated', repeatTo('/?#', SIZE), ''],
    ['"?" repeated, then a line break', `${repeatTo('?', SIZE)}\n`, F],
    ['"a.b&#" repeated', repeatTo('a.b&#', SIZE), 'a.b&'],
  ])('cuts a long frame file name at its first mark: %s', (_, name, expected) => {
    const event = eventWith('frame', name);
    scrubEvent(event);
    expect(event.exception).toMatchObject({ values: [{ stacktrace: { frames: [{ filename: expected, lineno: 1 }] } }] });
  });

  it.each([
    ['"A" repeated', repeatTo('A', SIZE), false],
    ['"A" repeated, then "Key"', `${repeatTo('A', SIZE)}Key`, true],
    ['"AAa" repeated, then "Id"', `${repeatTo('AAa', SIZE)}Id`, false],
    ['"AAa" repeated, then "KeyId"', `${repeatTo('AAa', SIZE)}KeyId`, true],
    ['"a_" repeated, then "keys"', `${repeatTo('a_', SIZE)}keys`, true],
  ])('judges a long name by its words: %s', (_, name, sensitive) => {
    expect(isSensitiveKey(name)).toBe(sensitive);
  });
});

describe('cleanText: the length sent', () => {
  const wireBytes = (text: string): number => new TextEncoder().encode(JSON.stringify(text)).length - 2;

  it.each([
    ['prose', prose(1024 * 1024)],
    ['control characters, six bytes each in JSON', repeatTo('a\u0001 ', 64 * 1024)],
    ['characters outside the BMP', repeatTo('ab😀 ', 64 * 1024)],
    ['addresses, each shorter than its placeholder', repeatTo('a@b.co ', 64 * 1024)],
  ])('cuts %s to the limit, with "…" after it', (_, text) => {
    const out = cleanText(text);
    expect(out.endsWith(' …')).toBe(true);
    expect(wireBytes(out)).toBeLessThanOrEqual(MAX_TEXT_BYTES);
    expect(wireBytes(out)).toBeGreaterThan(MAX_TEXT_BYTES - 64);
    expect(out).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])/);
  });

  it('sends a text that fits as it is; one character more, and its last word goes', () => {
    const fits = repeatTo('word ', MAX_TEXT_BYTES);
    expect(cleanText(fits)).toBe(fits);
    expect(cleanText(`${fits}s`)).toBe(`${fits.slice(0, fits.lastIndexOf(' ') + 1)}…`);
  });

  it('drops the word at the cut whole, so no part of a secret is left', () => {
    const head = repeatTo('x ', MAX_TEXT_BYTES - 20);
    for (const secret of ['9f86d081884c7d659a2feaa0c55ad015', 'ayse.yilmaz@example.com']) {
      const out = cleanText(`${head}${secret} tail`);
      expect(out).toBe(`${head}…`);
    }
  });

  it('cleans and cuts a name too, after judging it whole', () => {
    const long = repeatTo('A', 64 * 1024);
    expect(scrubPii({ [`${long}Password`]: 'p', [long]: 'v' })).toEqual({ '…': 'v' });
    expect(scrubPii({ 'a@b.test': 1, [JOB_ID]: 2 })).toEqual({ [F]: 1, [JOB_ID]: 2 });
  });
});

describe('scrubValue and scrubPii', () => {
  class Target {
    constructor(
      readonly id: string,
      readonly repoPassword: string,
    ) {}
  }
  class Opaque {}

  it.each([
    ['sensitive names in any case, at any depth', { Password: 'p', job: { id: 'j1', steps: [{ a: { Authorization: 'x' } }] } }, { Password: F, job: { id: 'j1', steps: [{ a: { Authorization: F } }] } }],
    ['a sensitive name holding a record', { token: { value: 'x' } }, { token: F }],
    ['text under an ordinary name', { note: 'write to a@b.test' }, { note: `write to ${F}` }],
    ['a class instance, by its own properties', { t: new Target('t1', 'p') }, { t: { id: 't1', repoPassword: F } }],
    ['a class instance without own properties, by its type', { o: new Opaque() }, { o: '[Opaque]' }],
    ['a Map, by its entries', { m: new Map<unknown, unknown>([['recoveryKey', 'r'], ['other', 'Bearer abc'], [7, 'ok']]) }, { m: { recoveryKey: F, other: F, 7: 'ok' } }],
    ['a Set, as a list', { s: new Set(['a@b.test', 'ok']) }, { s: [F, 'ok'] }],
    ['bytes, by their type', { raw: new Uint8Array([1, 2]) }, { raw: '[Uint8Array]' }],
    ['a date, as its time', { when: new Date(0) }, { when: '1970-01-01T00:00:00.000Z' }],
    ['service ids under ordinary names', { jobId: JOB_ID, job: { id: JOB_ID, runs: [`run_${JOB_ID.slice(4)}`] } }, { jobId: JOB_ID, job: { id: JOB_ID, runs: [`run_${JOB_ID.slice(4)}`] } }],
    ['a function and a symbol', { f: () => 1, s: Symbol('x') }, { f: '[Function]', s: '[Symbol]' }],
  ])('scrubs %s', (_, context, expected) => {
    expect(scrubPii(context as Record<string, unknown>)).toEqual(expected);
  });

  it('walks an Error by its name, message, cause and own properties', () => {
    const error = Object.assign(new Error('failed for a@b.test', { cause: { accessToken: 't' } }), {
      repoPassword: 'p',
      details: { code: 'E1', owner: 'c@d.test' },
    });
    expect(scrubValue(error)).toEqual({
      name: 'Error',
      message: `failed for ${F}`,
      cause: { accessToken: F },
      repoPassword: F,
      details: { code: 'E1', owner: F },
    });
  });

  it('leaves the caller’s values as they were', () => {
    const context = { nested: { password: 'secret' }, map: new Map([['token', 't']]) };
    scrubPii(context);
    expect(context.nested.password).toBe('secret');
    expect(context.map.get('token')).toBe('t');
  });

  it('ends at a cycle and at a depth no record reaches, sending nothing unread', () => {
    const cyclic: Record<string, unknown> = { name: 'a' };
    cyclic.self = cyclic;
    const shared = { v: 1 };
    expect(scrubPii({ cyclic, a: shared, b: shared })).toEqual({ cyclic: { name: 'a', self: '[Circular]' }, a: { v: 1 }, b: { v: 1 } });

    let deep: Record<string, unknown> = { note: 'p' };
    for (let i = 0; i < 40; i++) deep = { next: deep };
    const json = JSON.stringify(scrubPii(deep));
    expect(json).not.toContain('"p"');
    expect(json.match(/next/g)).toHaveLength(16);
  });

  it('keeps a key named __proto__ as plain data', () => {
    const context = JSON.parse('{"__proto__": {"password": "p"}}') as Record<string, unknown>;
    const out = scrubPii(context);
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(out, '__proto__')?.value).toEqual({ password: F });
  });

  it('sends nothing of a value whose property throws when read', () => {
    const hostile = {
      get secret() {
        return 's';
      },
      get broken(): string {
        throw new Error('no');
      },
    };
    expect(scrubPii({ hostile })).toEqual({ hostile: F });
  });
});

describe('scrubBreadcrumb', () => {
  it('keeps a console breadcrumb’s level and time, never what was logged', () => {
    const crumb = {
      category: 'console',
      level: 'warning' as const,
      timestamp: 12.5,
      message: 'login ayse@example.com token=abc',
      data: { arguments: ['login', { password: 'p' }], logger: 'console' },
    };
    expect(scrubBreadcrumb(crumb)).toEqual({ category: 'console', level: 'warning', timestamp: 12.5, message: CONSOLE_TEXT });
  });

  it.each([
    ['fetch', { url: 'http://127.0.0.1:3001/v1/backup-jobs?search=Ayşe+Yılmaz', method: 'GET', status_code: 200 }, { url: 'http://127.0.0.1:3001/v1/backup-jobs', method: 'GET', status_code: 200 }],
    ['xhr', { url: '/v1/jobs?token=t', method: 'POST' }, { url: '/v1/jobs', method: 'POST' }],
    ['navigation', { from: '/jobs?search=Ayşe Yılmaz', to: 'velmora://u:p@localhost/jobs/1#tab' }, { from: '/jobs', to: 'velmora://localhost/jobs/1' }],
  ])('keeps scheme, host and path of the URLs of a %s breadcrumb', (category, data, expected) => {
    expect(scrubBreadcrumb({ category, data })).toEqual({ category, data: expected });
  });

  it('scrubs the message and data of any other breadcrumb', () => {
    expect(scrubBreadcrumb({ category: 'ui.click', message: 'div > a@b.test', data: { masterPassword: 'p', n: 1 } })).toEqual({
      category: 'ui.click',
      message: `div > ${F}`,
      data: { masterPassword: F, n: 1 },
    });
  });
});

describe('scrubEvent', () => {
  it('scrubs every field in place and keeps the client’s own bookkeeping', () => {
    const bookkeeping = {
      event_id: '0123456789abcdef0123456789abcdef',
      timestamp: 1,
      level: 'error',
      release: 'velmora@0.1.0+9f86d081884c7d659a2feaa0c55ad015',
      environment: 'production',
      sdk: { name: 'sdk', settings: { infer_ip: 'never' } },
      sdkProcessingMetadata: { dynamicSamplingContext: { public_key: 'public' } },
    };
    const event = {
      ...bookkeeping,
      message: 'sync failed for a@b.test',
      extra: { accessToken: 't', note: 'Bearer abc' },
      contexts: { trace: { trace_id: '0123456789abcdef0123456789abcdef', span_id: '0123456789abcdef' }, account: { email: 'a@b.test' } },
      tags: { email: 'a@b.test', page: 'jobs' },
      fingerprint: ['a@b.test'],
      request: {
        url: 'velmora://localhost/jobs?search=Ayşe',
        method: 'GET',
        query_string: 'search=Ayşe',
        cookies: { sid: 's' },
        data: { masterPassword: 'p' },
        env: { REMOTE_ADDR: '10.0.0.1' },
        headers: { Authorization: 'Bearer abc', 'X-Access-Token': 'k', Referer: 'velmora://localhost/?q=1', Accept: 'application/json' },
      },
      user: { id: 'usr_1', username: 'Ayşe Yılmaz', email: 'a@b.test', ip_address: '10.0.0.1' },
    };
    expect(scrubEvent(event)).toBe(event);
    expect(event).toEqual({
      ...bookkeeping,
      message: `sync failed for ${F}`,
      extra: { accessToken: F, note: F },
      contexts: { trace: { trace_id: '0123456789abcdef0123456789abcdef', span_id: '0123456789abcdef' }, account: { email: F } },
      tags: { email: F, page: 'jobs' },
      fingerprint: [F],
      request: {
        url: 'velmora://localhost/jobs',
        method: 'GET',
        headers: { Authorization: F, 'X-Access-Token': F, Referer: 'velmora://localhost/', Accept: 'application/json' },
      },
      user: { id: 'usr_1' },
    });
  });

  it('keeps file, line and function of a stack frame, the file by its own name', () => {
    const event = {
      exception: {
        values: [
          {
            type: 'DesktopApiError',
            value: 'HTTP 401 for a@b.test',
            mechanism: { type: 'onerror', handled: false },
            stacktrace: {
              frames: [
                { filename: 'velmora://localhost/assets/index-C7zL43tb.js?v=1#x', lineno: 3, colno: 9, function: 'apiFetch', in_app: true, abs_path: 'velmora://localhost/assets/index-C7zL43tb.js', vars: { password: 'p' } },
                { filename: 'velmora://localhost/assets/errorMonitoring-CbTHqSy5.js', lineno: 1, function: 'i' },
              { filename: '/home/ayse/velmora/src/lib/api/client.ts', lineno: 66, function: 'load' },
                { filename: '<anonymous>' },
              ],
            },
          },
        ],
      },
    };
    scrubEvent(event);
    expect(event.exception).toEqual({
      values: [
        {
          type: 'DesktopApiError',
          value: `HTTP 401 for ${F}`,
          mechanism: { type: 'onerror', handled: false },
          stacktrace: {
            frames: [
              { filename: 'index-C7zL43tb.js', lineno: 3, function: 'apiFetch' },
              { filename: 'errorMonitoring-CbTHqSy5.js', lineno: 1, function: 'i' },
              { filename: 'client.ts', lineno: 66, function: 'load' },
              { filename: '<anonymous>' },
            ],
          },
        },
      ],
    });
  });

  it.each([
    ['a query and a fragment', 'velmora://localhost/assets/index-C7zL43tb.js?v=1#x', 'index-C7zL43tb.js'],
    ['a "/" in the query', 'app.js?next=/x/y', 'app.js'],
    ['a line break after the query', 'hunter2x?/\nx', F],
    ['a line break before the query', 'app.js\r?token=x', F],
    ['an address whose "@" is written "&#64;"', '/home/ayse/ayse.yilmaz&#64;example.com', F],
  ])('sends of a frame’s file only its own name: %s', (_, filename, expected) => {
    const event = { exception: { values: [{ type: 'Error', stacktrace: { frames: [{ filename, lineno: 1 }] } }] } };
    scrubEvent(event);
    expect(event.exception.values[0]!.stacktrace.frames[0]).toEqual({ filename: expected, lineno: 1 });
  });

  it('scrubs the breadcrumbs that an event carries', () => {
    const event: ScrubbableEvent = {
      breadcrumbs: [
        { category: 'console', level: 'error', message: 'p4ss', data: { arguments: ['p4ss'] } },
        { category: 'fetch', data: { url: 'http://127.0.0.1:3001/v1/jobs?search=Ayşe' } },
      ],
    };
    scrubEvent(event);
    expect(event.breadcrumbs).toEqual([
      { category: 'console', level: 'error', message: CONSOLE_TEXT },
      { category: 'fetch', data: { url: 'http://127.0.0.1:3001/v1/jobs' } },
    ]);
  });

  it('drops a user without an id, and sends an event without user or request as it is', () => {
    const anonymous: ScrubbableEvent & Record<string, unknown> = { message: 'x', user: { email: 'a@b.test' } };
    expect(scrubEvent(anonymous)).toEqual({ message: 'x' });
    const plain: ScrubbableEvent & Record<string, unknown> = { message: 'x', extra: { a: 1 } };
    expect(scrubEvent(plain)).toEqual({ message: 'x', extra: { a: 1 } });
  });
});
