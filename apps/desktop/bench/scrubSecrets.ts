// Monitoring events with secrets in them, made from a seed so that every run sees the same
// ones: each secret kind as the interface could meet it, the places of an event that the scrub
// reads, and a generator that mixes them with ordinary text, punctuation and the service's ids.
// Shared by the scrub's tests and its side-by-side benchmark.
import { recoveryKeyFromBytes } from '@velmora/crypto';

/** Every ASCII punctuation character. */
export const PUNCTUATION = '!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~';

/** A secret as it is written in an event, and the values of it that must never be sent. */
export interface Secret {
  text: string;
  values: string[];
}

type Random = () => number;

/** A small seeded generator (mulberry32): the same seed gives the same numbers everywhere. */
export function seeded(seed: number): Random {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = <T>(rng: Random, items: readonly T[]): T => items[Math.floor(rng() * items.length)]!;
const draw = (rng: Random, alphabet: string, length: number): string =>
  Array.from({ length }, () => alphabet[Math.floor(rng() * alphabet.length)]).join('');

const LOWER = 'abcdefghijklmnopqrstuvwxyz';
const BASE64URL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

/** A word no text of an event holds by chance: the check looks for it in what is sent. */
const word = (rng: Random): string => draw(rng, 'bcdfghjkmnpqrstvwxz', 3) + draw(rng, 'aeiou', 1) + draw(rng, 'bcdfghjkmnpqrstvwxz', 3);
/** Mixed case and digits, as base64 tokens are: at least one of each. */
const token = (rng: Random, length: number): string => `${draw(rng, 'ABCDEFGHJKLMNPQRSTUVWXYZ', 1)}${draw(rng, 'abcdefghijkmnopqrstuvwxyz', 1)}${draw(rng, '23456789', 1)}${draw(rng, BASE64URL, length - 3)}`;
/** The service's own id: a lower-case prefix, "_" and a ULID (whose time part starts with 0-7). */
const serviceId = (rng: Random, prefix = pick(rng, ['job', 'run', 'usr', 'acc', 'sk'])): string =>
  `${prefix}_${draw(rng, '01234567', 1)}${draw(rng, CROCKFORD, 25)}`;

/** How an "@" is written: as is, in a URL and in HTML, the forms the scrub knows. */
const AT_FORMS = ['@', '%40', '%2540', '&#64;', '&#064;', '&#x40;', '&#X40;', '&commat;', '&amp;#64;', '&#64'] as const;

/** An address with the given "@"; its local part holds ".", "+", "-", "_" or "%" by `shape`. */
function email(rng: Random, at: string, shape: number): Secret {
  const [a, b, host] = [word(rng), word(rng), word(rng)];
  const local = [`${a}.${b}`, `${a}+${b}`, `${a}-${b}`, `${a}_${b}`, `${a}%C5%9F${b}`, `${a}${b}`][shape % 6]!;
  return { text: `${local}${at}${host}.com${shape % 2 ? '.tr' : ''}`, values: [a, b, host] };
}

function recoveryKey(rng: Random, flat: boolean): Secret {
  const key = recoveryKeyFromBytes(Uint8Array.from({ length: 32 }, () => Math.floor(rng() * 256)));
  const text = flat ? key.flat : key.formatted;
  return { text, values: [text.slice(0, 14), text.slice(-14)] };
}

/**
 * A value in a query: what a query holds when the interface builds one. A service id is a
 * secret only in the query (or as a secret's value): standing alone, it is the id that the
 * scrub keeps on purpose, so `alone` gives it without values.
 */
function queryValue(rng: Random, alone = false): Secret {
  const kind = Math.floor(rng() * 5);
  if (kind === 0) {
    const code = draw(rng, '123456789', 1) + draw(rng, '0123456789', 5);
    return { text: code, values: [code] };
  }
  if (kind === 1) {
    const password = `${word(rng)}${draw(rng, '0123456789', 1)}x`;
    return { text: password, values: [password] };
  }
  if (kind === 2) return email(rng, pick(rng, AT_FORMS), Math.floor(rng() * 6));
  if (kind === 3) {
    const value = token(rng, 24);
    return { text: value, values: [value] };
  }
  const id = serviceId(rng);
  return { text: id, values: alone ? [] : [id.slice(id.indexOf('_') + 1)] };
}

/** One-time code in a query: the query's own path, the junk before the code and the code. */
function codeInQuery(rng: Random, path: string, before: string): Secret {
  const code = draw(rng, '123456789', 1) + draw(rng, '0123456789', 5);
  return { text: `${path}?${before}code=${code}`, values: [code] };
}

export interface SecretKind {
  name: string;
  make: (rng: Random, variant: number) => Secret;
}

const JWT_HEADER = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9';

/** Names of secrets as code writes them before a value, each with its own separator. */
const NAMED_VALUE = ['apikey=', 'token=', 'api_key: ', '"secret":"', "'accessToken': '", 'X-Api-Key: ', 'password = ', 'recoveryKey:'];

/** Each secret kind, for the table of kinds by places and punctuation. */
export const SECRET_KINDS: readonly SecretKind[] = [
  ...AT_FORMS.map((at) => ({ name: `e-mail address with "${at}"`, make: (rng: Random, v: number) => email(rng, at, v) })),
  { name: 'bearer token', make: (rng) => { const t = token(rng, 32); return { text: `Bearer ${t}`, values: [t] }; } },
  { name: 'basic credential', make: (rng) => { const t = `${token(rng, 22)}==`; return { text: `basic ${t}`, values: [t.slice(0, -2)] }; } },
  {
    name: 'JWT',
    make: (rng) => {
      const [payload, signature] = [`eyJ${token(rng, 40)}`, token(rng, 43)];
      return { text: `${JWT_HEADER}.${payload}.${signature}`, values: [payload, signature] };
    },
  },
  { name: 'API key value', make: (rng) => { const k = `sk_live_${token(rng, 24)}`; return { text: k, values: [k.slice(8)] }; } },
  { name: 'hex key', make: (rng) => { const k = draw(rng, '0123456789abcdef', 32); return { text: k, values: [k] }; } },
  {
    name: 'id-shaped key as the value of a secret name',
    make: (rng, v) => {
      const id = serviceId(rng);
      const name = NAMED_VALUE[v % NAMED_VALUE.length]!;
      return { text: `${name}${id}${name.endsWith('"') ? '"' : name.endsWith("'") ? "'" : ''}`, values: [id.slice(id.indexOf('_') + 1)] };
    },
  },
  {
    name: 'token joined to a service id',
    make: (rng, v) => {
      const t = draw(rng, CROCKFORD, 16);
      return { text: `${serviceId(rng)}${['=', '-', '+', '_', '==', ''][v % 6]}${t}`, values: [t] };
    },
  },
  { name: 'one-time code in a path’s query', make: (rng, v) => codeInQuery(rng, '/v1/auth/verify', v % 2 ? `next=a${PUNCTUATION[v % 32]}b&` : '') },
  { name: 'one-time code in a URL’s query', make: (rng, v) => codeInQuery(rng, 'https://api.velmora.test/v1/auth/verify', `q=${PUNCTUATION[v % 32]}x${PUNCTUATION[v % 32]}&`) },
  { name: 'one-time code in a bare query', make: (rng, v) => codeInQuery(rng, v % 2 ? 'auth/verify' : 'verify', '') },
  { name: 'recovery key', make: (rng) => recoveryKey(rng, false) },
  { name: 'recovery key without its dashes', make: (rng) => recoveryKey(rng, true) },
];

type EventRecord = Record<string, unknown>;

export interface EventPlace {
  name: string;
  event: (text: string) => EventRecord;
}

const base = (): EventRecord => ({ event_id: '0123456789abcdef0123456789abcdef', level: 'error', platform: 'javascript' });
const frame = (fields: EventRecord): EventRecord => ({
  ...base(),
  exception: { values: [{ type: 'Error', value: 'x', stacktrace: { frames: [{ lineno: 1, ...fields }] } }] },
});

/** Every place of an event whose text the scrub cleans, each read by its own code. */
export const PLACES: readonly EventPlace[] = [
  { name: 'message', event: (t) => ({ ...base(), message: t }) },
  { name: 'exception value', event: (t) => ({ ...base(), exception: { values: [{ type: 'DesktopApiError', value: t }] } }) },
  { name: 'exception type', event: (t) => ({ ...base(), exception: { values: [{ type: t, value: 'x' }] } }) },
  { name: 'frame file name', event: (t) => frame({ filename: t, function: 'f' }) },
  { name: 'frame function', event: (t) => frame({ filename: 'index-C7zL43tb.js', function: t }) },
  { name: 'breadcrumb message', event: (t) => ({ ...base(), breadcrumbs: [{ category: 'ui.click', message: t }] }) },
  { name: 'breadcrumb URL', event: (t) => ({ ...base(), breadcrumbs: [{ category: 'fetch', data: { url: t, method: 'GET' } }] }) },
  { name: 'request URL', event: (t) => ({ ...base(), request: { url: t, method: 'GET' } }) },
  { name: 'request header', event: (t) => ({ ...base(), request: { headers: { Referer: t } } }) },
  { name: 'extra value', event: (t) => ({ ...base(), extra: { note: t } }) },
  { name: 'nested extra value', event: (t) => ({ ...base(), extra: { job: { steps: [{ detail: t }] } } }) },
  { name: 'context', event: (t) => ({ ...base(), contexts: { job: { lastError: t } } }) },
  { name: 'tag', event: (t) => ({ ...base(), tags: { page: t } }) },
  { name: 'fingerprint', event: (t) => ({ ...base(), fingerprint: [t] }) },
  { name: 'field name', event: (t) => ({ ...base(), extra: { [t]: 1 } }) },
  { name: 'user id', event: (t) => ({ ...base(), user: { id: t } }) },
  { name: 'log entry', event: (t) => ({ ...base(), logentry: { message: t, params: [t] } }) },
];

/** The values found in the event as it goes on the wire. */
export function sentValues(event: unknown, values: readonly string[]): string[] {
  const wire = JSON.stringify(event);
  return values.filter((value) => wire.includes(value));
}

// ---- Generated events, for the side-by-side check against the earlier scrub

const PATHS = ['/v1/auth/verify', '/v1/jobs', '/v1/backup-jobs/search', '/v1/users/me', 'v1/restore-requests', '/assets/index-C7zL43tb.js'];
const ORIGINS = ['https://api.velmora.test', 'http://127.0.0.1:3001', 'velmora://localhost', 'api.velmora.test'];
const QUERY_NAMES = ['code', 'token', 'email', 'next', 'q', 'search', 'key', 'jobId', 'sig'];
const WORDS = ['GET', 'POST', 'failed', 'sync', 'Yedekleme', 'başarısız', 'retry', '500', 'HTTP 401', 'at', 'for', 'job'];
// Characters that join a token to an id into one word, and ones that only stand between words
// ("ID/x" is a path, "ID:x" and "ID.x" two words): what follows those is judged on its own.
const JOINERS = ['=', '-', '+', '_', '==', '=/', ''];
const BETWEEN_WORDS = ['/', ':', '.'];
// Between a name and its value; a blank alone makes no value of a name ("token job_…" is prose).
const SEPARATORS = ['=', ': ', ':', ' = ', '":"', '": "', "='", '=>', ' '];
const SENSITIVE_NAMES = ['apikey', 'token', 'secret', 'api_key', 'X-Api-Key', 'accessToken', 'password', 'recoveryKey', 'authorization'];
const PLAIN_NAMES = ['jobId', 'id', 'runId', 'account', 'next', 'page'];

const punctuation = (rng: Random): string => (rng() < 0.8 ? pick(rng, [...PUNCTUATION]) : pick(rng, ['', ' ', '\n', '\t', 'a', '1']));
const stray = (rng: Random): string => pick(rng, [...PUNCTUATION]);

/** One piece of an event's text: a secret in one of the shapes it takes, or ordinary text. */
function piece(rng: Random): Secret {
  const shape = Math.floor(rng() * 12);
  const p = () => punctuation(rng);
  switch (shape) {
    case 0: {
      const s = pick(rng, SECRET_KINDS).make(rng, Math.floor(rng() * 64));
      return { text: `${p()}${s.text}${p()}`, values: s.values };
    }
    case 1: {
      const s = pick(rng, SECRET_KINDS).make(rng, Math.floor(rng() * 64));
      return { text: `${pick(rng, WORDS)} ${p()}${s.text}${p()} ${pick(rng, WORDS)}`, values: s.values };
    }
    case 2: {
      // A query built by hand: junk with punctuation (no blank: that ends the query) before the
      // value, anything after it.
      const value = queryValue(rng);
      const junk = rng() < 0.7 ? `${pick(rng, QUERY_NAMES)}=${stray(rng)}${word(rng).slice(0, 2)}${stray(rng)}&` : '';
      const origin = rng() < 0.5 ? pick(rng, ORIGINS) : '';
      const mark = rng() < 0.8 ? '?' : '#';
      return { text: `${pick(rng, WORDS)} ${origin}${pick(rng, PATHS)}${mark}${junk}${pick(rng, QUERY_NAMES)}=${value.text}${p()}${p()} ${pick(rng, WORDS)}`, values: value.values };
    }
    case 3: {
      const name = pick(rng, rng() < 0.7 ? SENSITIVE_NAMES : PLAIN_NAMES);
      const quote = rng() < 0.3 ? '"' : '';
      const id = serviceId(rng);
      const separator = pick(rng, SEPARATORS);
      const named = SENSITIVE_NAMES.includes(name) && /[=:]/.test(separator);
      return { text: `${p()}${quote}${name}${quote}${separator}${id}${p()}`, values: named ? [id.slice(id.indexOf('_') + 1)] : [] };
    }
    case 4: {
      const t = rng() < 0.5 ? draw(rng, CROCKFORD, 16) : token(rng, 12 + Math.floor(rng() * 20));
      const joined = rng() < 0.8;
      return { text: `${p()}${serviceId(rng)}${pick(rng, joined ? JOINERS : BETWEEN_WORDS)}${t}${p()}`, values: joined ? [t] : [] };
    }
    case 5: {
      // A frame's file as a stack can show it: a path, a query or fragment, line breaks.
      // Where the value is the file's own name (no query, one line), it is sent by design.
      const inQuery = rng() < 0.5;
      const lines = rng() < 0.5;
      const value = queryValue(rng, !inQuery);
      const parts = [pick(rng, ['', 'velmora://localhost/assets/', '/home/ayse/', 'C:\\app\\']), value.text, p(), p(), lines ? '\n' : '', word(rng)];
      if (inQuery) parts.splice(1, 0, `app.js${pick(rng, ['?', '#'])}${pick(rng, QUERY_NAMES)}=`);
      return { text: parts.join(''), values: inQuery || lines ? value.values : [] };
    }
    case 6: {
      const at = pick(rng, AT_FORMS);
      const s = email(rng, at, Math.floor(rng() * 6));
      const before = pick(rng, ['', '/v1/users/', `${pick(rng, ORIGINS)}/v1/users/`, 'to ', `${p()}`, 'mailto:']);
      return { text: `${before}${s.text}${p()}${rng() < 0.3 ? word(rng) : ''}`, values: s.values };
    }
    case 7: {
      const s = queryValue(rng);
      return { text: `{"${pick(rng, QUERY_NAMES)}":"${pick(rng, PATHS)}?${pick(rng, QUERY_NAMES)}=${s.text}${p()}","jobId":"${serviceId(rng, 'job')}"}`, values: s.values };
    }
    case 8:
      return { text: `${pick(rng, WORDS)} ${serviceId(rng, 'job')} ${pick(rng, PATHS)}/${serviceId(rng, 'run')}${p()}`, values: [] };
    case 9:
      return { text: 'Yedekleme işi başlatılamadı (monitoring-probe-1): sunucu 503 döndü. Why? C# and F#, issue #42.', values: [] };
    case 10: {
      const s = pick(rng, SECRET_KINDS).make(rng, Math.floor(rng() * 64));
      return { text: `${pick(rng, ORIGINS)}${pick(rng, PATHS)}/${p()}${s.text}${p()}`, values: s.values };
    }
    default: {
      const s = pick(rng, SECRET_KINDS).make(rng, Math.floor(rng() * 64));
      return { text: `${p()}${p()}${s.text}${p()}${p()}${word(rng)}`, values: s.values };
    }
  }
}

export interface GeneratedEvent {
  event: EventRecord;
  values: string[];
}

/** Event number `index` of the generated set: one to three pieces, in one place. */
export function generatedEvent(index: number): GeneratedEvent {
  const rng = seeded(0x5c2b + index * 7919);
  const pieces = Array.from({ length: 1 + Math.floor(rng() * 3) }, () => piece(rng));
  const text = pieces.map((x) => x.text).join(pick(rng, [' ', '', '\n', ', ']));
  return { event: pick(rng, PLACES).event(text), values: pieces.flatMap((x) => x.values) };
}
