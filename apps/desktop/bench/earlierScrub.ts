// Reference for tests and benchmarks only, never part of the interface build: the monitoring
// scrub as it was while it still cleaned texts with backtracking patterns, kept word for word
// below this note. Today's scrub is checked against it: whatever this one removed, today's must
// not send. Its patterns are quadratic on crafted texts, so give it ordinary events only.
//
// What never leaves the device in a monitoring event: secrets and personal values. Two rules
// apply to every field at every depth: a field whose name tells that it holds a secret is
// replaced whole, and every text is cleaned of the shapes that secrets take (e-mail addresses,
// credentials, tokens, the query and user part of URLs). Breadcrumbs, requests, the user and
// stack frames keep only the parts that say where something went wrong.

export const SCRUB_PLACEHOLDER = '[Filtered]';

/** The one text a console breadcrumb carries: what was logged is never sent. */
export const CONSOLE_TEXT = 'console output';

/**
 * Word parts that make a field name sensitive. A name is compared in lower case with "_" and
 * "-" removed, and is sensitive when it contains any of these anywhere ("X-Access-Token",
 * "kopiaRepoPassword", "authorization", "emailAddress" and also "author").
 */
export const SENSITIVE_KEYS: readonly string[] = [
  'password',
  'passwd',
  'passphrase',
  'secret',
  'token',
  'auth',
  'cookie',
  'session',
  'credential',
  'email',
  'mail',
  'iban',
  'magiclink',
  'cardnumber',
];

// "key" as a word of its own ("key", "api_key", "recoveryKey", "X-Api-Key", "keyId") or at the
// end of a run-together name ("apikey", "recoverykey", "masterkey"), but not inside ordinary
// words: "keyboard", "keyword" and "keystroke" do not end in it, and these do without being keys.
const WORDS_ENDING_IN_KEY: readonly string[] = ['monkey', 'donkey', 'turkey', 'hockey', 'jockey', 'whiskey', 'lackey'];

// Deeper than any record the interface builds; what lies below is dropped, not sent unread.
const MAX_DEPTH = 16;

function nameWords(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .toLowerCase()
    .split(/[^a-z0-9]+/);
}

export function isSensitiveKey(name: string): boolean {
  const normalised = name.toLowerCase().replace(/[_-]/g, '');
  if (SENSITIVE_KEYS.some((part) => normalised.includes(part))) return true;
  if (nameWords(name).some((word) => word === 'key' || word === 'keys')) return true;
  const single = normalised.replace(/s$/, '');
  return single.endsWith('key') && !WORDS_ENDING_IN_KEY.some((word) => single.endsWith(word));
}

// ---- Text

// Each pattern starts only where its first run starts, so that a long text takes linear time.
const EMAIL = /(?<![\p{L}\p{N}._%+-])[\p{L}\p{N}._%+-]+@[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)+/gu;
// An HTTP credential with its scheme, in any case ("bearer" and "basic" in prose go with it).
const AUTH_CREDENTIAL = /\b(?:bearer|basic)\s+[A-Za-z0-9._~+/-]+=*/gi;
const JWT = /\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*/g;
// Runs of the base64 and base64url alphabets (hex is a part of both).
const RUN = /[A-Za-z0-9+/_=-]+/g;
// An absolute URL, up to white space or a quote.
const URL_IN_TEXT = /((?<![a-z0-9+.-])[a-z][a-z0-9+.-]*:\/\/[^\s"'<>`]+)/i;
// A path, at the start or after a blank, quote or separator, with a query or fragment.
const PATH_QUERY = /(^|[\s"'(=,:[])(\/[^\s"'?#]*)[?#][^\s"')\]]*/g;

/**
 * A run that is a long hex number or a token: 16 characters or more with letters and digits,
 * in mixed case as base64 has them, or 24 or more in one case (base32 keys, identifiers).
 * Ordinary words and names such as "monitoring-probe-1" stay.
 */
function isTokenPiece(piece: string): boolean {
  const bare = piece.replace(/=+$/, '');
  if (/[0-9a-f]{16,}/i.test(bare)) return true;
  if (bare.length < 16 || !/[0-9]/.test(bare) || !/[A-Za-z]/.test(bare)) return false;
  return bare.length >= 24 || (/[a-z]/.test(bare) && /[A-Z]/.test(bare));
}

// The interface's own script files, named by the build as name-HASH with an 8-character hash.
const BUNDLE_FILE_STEM = /^[A-Za-z][A-Za-z0-9]*-[A-Za-z0-9_-]{8}$/;

function cleanRun(run: string): string {
  if (BUNDLE_FILE_STEM.test(run)) return run;
  // A path is judged by its parts; any other run (standard base64 has "/" in it) as a whole.
  if (run.startsWith('/')) return run.split('/').map((piece) => (isTokenPiece(piece) ? SCRUB_PLACEHOLDER : piece)).join('/');
  return isTokenPiece(run) ? SCRUB_PLACEHOLDER : run;
}

function cleanPlainText(text: string): string {
  return text
    .replace(PATH_QUERY, '$1$2')
    .replace(AUTH_CREDENTIAL, SCRUB_PLACEHOLDER)
    .replace(JWT, SCRUB_PLACEHOLDER)
    .replace(EMAIL, SCRUB_PLACEHOLDER)
    .replace(RUN, cleanRun);
}

function cleanPathPiece(piece: string): string {
  let plain = piece;
  try {
    plain = decodeURIComponent(piece);
  } catch {
    // Not percent-encoded text: judged as it is.
  }
  return cleanPlainText(plain) === plain ? piece : SCRUB_PLACEHOLDER;
}

/** Scheme, host and path of a URL: no user part, query or fragment; tokens in the path replaced. */
export function cleanUrl(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return SCRUB_PLACEHOLDER;
  }
  const path = url.pathname.split('/').map(cleanPathPiece).join('/');
  return `${url.protocol}//${url.host}${path}`;
}

// A text that is as a whole a URL or path with a query or fragment: the query may hold blanks,
// so all of the text after it goes.
const LOCATION_WITH_QUERY = /^(\s*(?:[a-z][a-z0-9+.-]*:\/\/|\/)[^\s?#]*)[?#].*$/is;

/** A text with every secret shape in it replaced with the placeholder and every URL cut. */
export function cleanText(value: string): string {
  const text = value.replace(LOCATION_WITH_QUERY, '$1');
  // Split with a capture: URLs at the odd indices.
  return text
    .split(URL_IN_TEXT)
    .map((part, i) => (i % 2 === 1 ? cleanUrl(part) : cleanPlainText(part)))
    .join('');
}

// ---- Values

// Identifiers that the monitoring client makes for its own events; kept when they have the
// client's shape, since the service relies on them.
const CLIENT_IDS = new Set(['event_id', 'trace_id', 'span_id', 'parent_span_id']);

function isClientId(key: string | undefined, value: unknown): boolean {
  return key !== undefined && CLIENT_IDS.has(key) && typeof value === 'string' && /^(?:[0-9a-f]{16}|[0-9a-f]{32})$/.test(value);
}

function typeName(value: object): string {
  const name = (value as { constructor?: { name?: unknown } }).constructor?.name;
  return `[${typeof name === 'string' && name !== '' ? name : 'Object'}]`;
}

function isPlainRecord(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

type Walk = (value: unknown, key: string | undefined, depth: number) => unknown;

/** The entries of an object that are walked, or null when only its type name is sent. */
function entriesOf(value: object): [string, unknown][] | unknown[] | null {
  if (Array.isArray(value)) return value;
  if (value instanceof Set) return [...value];
  if (value instanceof Map) return [...value].map(([k, v]) => [typeof k === 'object' && k !== null ? typeName(k) : String(k), v]);
  if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return null;
  const own = Object.keys(value).map((k): [string, unknown] => [k, (value as Record<string, unknown>)[k]]);
  if (value instanceof Error) {
    const head: [string, unknown][] = [
      ['name', value.name],
      ['message', value.message],
    ];
    if ('cause' in value) head.push(['cause', value.cause]);
    return [...head, ...own.filter(([k]) => k !== 'name' && k !== 'message' && k !== 'cause')];
  }
  if (isPlainRecord(value) || own.length > 0) return own;
  return null;
}

function walker(): Walk {
  const ancestors = new Set<object>();
  const walk: Walk = (value, key, depth) => {
    if (key !== undefined && isSensitiveKey(key)) return SCRUB_PLACEHOLDER;
    if (isClientId(key, value)) return value;
    switch (typeof value) {
      case 'string':
        return cleanText(value);
      case 'bigint':
        return cleanText(String(value));
      case 'symbol':
        return '[Symbol]';
      case 'function':
        return '[Function]';
      case 'object':
        break;
      default:
        return value;
    }
    if (value === null) return null;
    if (ancestors.has(value)) return '[Circular]';
    if (depth >= MAX_DEPTH) return SCRUB_PLACEHOLDER;
    if (value instanceof Date) return Number.isNaN(value.getTime()) ? '[Date]' : value.toISOString();
    ancestors.add(value);
    try {
      const entries = entriesOf(value);
      if (entries === null) return typeName(value);
      if (Array.isArray(value) || value instanceof Set) return entries.map((item) => walk(item, undefined, depth + 1));
      return Object.fromEntries((entries as [string, unknown][]).map(([k, v]) => [k, walk(v, k, depth + 1)]));
    } catch {
      // A getter that throws, a revoked proxy: nothing of it is sent.
      return SCRUB_PLACEHOLDER;
    } finally {
      ancestors.delete(value);
    }
  };
  return walk;
}

/** A scrubbed copy of any value: the caller's value is left as it was. */
export function scrubValue(value: unknown): unknown {
  return walker()(value, undefined, 0);
}

/** A scrubbed copy of a capture's context, sent as its extra data. */
export function scrubPii(context: Record<string, unknown>): Record<string, unknown> {
  const out = scrubValue(context);
  return typeof out === 'object' && out !== null && !Array.isArray(out) ? (out as Record<string, unknown>) : {};
}

// ---- Events and breadcrumbs

type Loose = Record<string, unknown>;

function isRecord(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The parts of a breadcrumb that the filter looks at. */
export interface ScrubbableBreadcrumb {
  category?: string;
  level?: string;
  message?: string;
  data?: Record<string, unknown>;
}

/**
 * A breadcrumb fit to send: a console breadcrumb keeps its level and time with a fixed text in
 * place of what was logged; any other is scrubbed like every field of an event.
 */
export function scrubBreadcrumb<B extends ScrubbableBreadcrumb>(breadcrumb: B): B {
  const crumb = breadcrumb as B & Loose;
  if (crumb.category === 'console') {
    const kept: Loose = { category: 'console', message: CONSOLE_TEXT };
    for (const field of ['type', 'level', 'timestamp']) {
      if (typeof crumb[field] === 'string' || typeof crumb[field] === 'number') kept[field] = crumb[field];
    }
    return kept as B;
  }
  return scrubValue(crumb) as B;
}

/** The file name of a stack frame's file: no folders, origin, query or fragment. */
function fileName(path: string): string {
  return path.replace(/[?#].*$/, '').replace(/^.*[/\\]/, '');
}

function scrubFrame(frame: unknown): Loose {
  const out: Loose = {};
  if (!isRecord(frame)) return out;
  if (typeof frame.filename === 'string') out.filename = cleanText(fileName(frame.filename));
  if (typeof frame.lineno === 'number') out.lineno = frame.lineno;
  if (typeof frame.function === 'string') out.function = cleanText(frame.function);
  return out;
}

function scrubException(exception: unknown): unknown {
  if (!isRecord(exception) || !Array.isArray(exception.values)) return scrubValue(exception);
  const values = exception.values.map((item: unknown) => {
    if (!isRecord(item)) return scrubValue(item);
    const { stacktrace, ...rest } = item;
    const out = scrubValue(rest) as Loose;
    if (isRecord(stacktrace) && Array.isArray(stacktrace.frames)) out.stacktrace = { frames: stacktrace.frames.map(scrubFrame) };
    return out;
  });
  return { values };
}

/** Where the request went and how it was asked for; its query, body and cookies are never sent. */
function scrubRequest(request: unknown): Loose {
  const out: Loose = {};
  if (!isRecord(request)) return out;
  for (const field of ['url', 'method', 'headers']) {
    if (request[field] !== undefined) out[field] = scrubValue(request[field]);
  }
  return out;
}

// Set by the monitoring client for its own bookkeeping: sent as they are.
const CLIENT_FIELDS = new Set([
  'event_id',
  'timestamp',
  'start_timestamp',
  'platform',
  'level',
  'release',
  'dist',
  'environment',
  'sdk',
  'type',
  'debug_meta',
  'sdkProcessingMetadata',
]);

/** The parts of a monitoring event that the scrubbing hook treats by themselves. */
export interface ScrubbableEvent {
  request?: { headers?: Record<string, string> };
  user?: { id?: unknown; email?: unknown; ip_address?: unknown };
  breadcrumbs?: ScrubbableBreadcrumb[];
  exception?: { values?: unknown[] };
}

/**
 * Applied to every event before it is sent, in place: every field scrubbed, the user reduced
 * to its id. The event itself is always sent.
 */
export function scrubEvent<E extends ScrubbableEvent>(event: E): E {
  const fields = event as E & Loose;
  for (const key of Object.keys(fields)) {
    if (CLIENT_FIELDS.has(key)) continue;
    const value = fields[key];
    let out: unknown;
    if (key === 'exception') out = scrubException(value);
    else if (key === 'breadcrumbs' && Array.isArray(value)) out = value.map((b: unknown) => (isRecord(b) ? scrubBreadcrumb(b) : scrubValue(b)));
    else if (key === 'request') out = scrubRequest(value);
    else if (key === 'user') {
      if (!isRecord(value) || value.id === undefined || value.id === null) {
        delete fields[key];
        continue;
      }
      out = { id: scrubValue(value.id) };
    } else out = isSensitiveKey(key) ? SCRUB_PLACEHOLDER : scrubValue(value);
    (fields as Loose)[key] = out;
  }
  return event;
}
