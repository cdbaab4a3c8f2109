// What never leaves the device in a monitoring event: secrets and personal values. Two rules
// apply to every field at every depth: a field whose name tells that it holds a secret is
// replaced whole, and every text, names included, is cut to a fixed length and cleaned of the
// shapes that secrets take (e-mail addresses, also encoded, credentials, tokens, the query and
// user part of URLs); the service's own ids stay, so that an event can say which job failed.
// Breadcrumbs, requests, the user and stack frames keep only the parts that say where something
// went wrong.
import { ULID_ID_PATTERN } from '@velmora/shared';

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

const isUpper = (c: number): boolean => c >= 0x41 && c <= 0x5a;
const isLowerOrDigit = (c: number): boolean => (c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39);

// Where a camel-case name starts a word ("recovery|Key", "API|Key", "key|Id"), told by the
// characters on either side.
function startsWord(name: string, i: number): boolean {
  if (i === 0 || !isUpper(name.charCodeAt(i))) return false;
  const before = name.charCodeAt(i - 1);
  if (isLowerOrDigit(before)) return true;
  const after = name.charCodeAt(i + 1);
  return isUpper(before) && after >= 0x61 && after <= 0x7a;
}

const KEYS = 'keys';

/**
 * Whether "key" or "keys" is a word of the name: split where camel case starts a word and at
 * every character that is not a letter or digit once lower-cased. Read once, character by
 * character: names of any length are judged in linear time.
 */
function hasKeyWord(name: string): boolean {
  // How much of "keys" the current word has been so far, or -1 when it is another word.
  let matched = 0;
  const endWord = (): boolean => {
    const found = matched === 3 || matched === 4;
    matched = 0;
    return found;
  };
  // One lower-case character: a letter or digit goes on the word, anything else ends it.
  const take = (l: number): boolean => {
    if (!isLowerOrDigit(l)) return endWord();
    if (matched >= 0) matched = matched < KEYS.length && l === KEYS.charCodeAt(matched) ? matched + 1 : -1;
    return false;
  };
  for (let i = 0; i < name.length; i++) {
    if (startsWord(name, i) && endWord()) return true;
    const c = name.charCodeAt(i);
    if (c < 0x80) {
      if (take(isUpper(c) ? c + 0x20 : c)) return true;
      continue;
    }
    // Lower-cased as the whole name would be: a few signs outside ASCII become ASCII letters.
    const lower = String.fromCharCode(c).toLowerCase();
    for (let j = 0; j < lower.length; j++) if (take(lower.charCodeAt(j))) return true;
  }
  return endWord();
}

export function isSensitiveKey(name: string): boolean {
  const lower = name.toLowerCase();
  const normalised = lower.replace(/[_-]/g, '');
  if (SENSITIVE_KEYS.some((part) => normalised.includes(part))) return true;
  // A word "key" needs the letters in a row; most names are told by that alone.
  if (lower.includes('key') && hasKeyWord(name)) return true;
  const single = normalised.endsWith('s') ? normalised.slice(0, -1) : normalised;
  return single.endsWith('key') && !WORDS_ENDING_IN_KEY.some((word) => single.endsWith(word));
}

// ---- Text
//
// The scrub runs on the page's own thread before an event leaves, so no text may cost more
// than a pass over it. JavaScript patterns backtrack: each pattern here either starts only
// where its run starts and cannot re-read what follows from another start, or is a scanner
// that reads each character a bounded number of times. Texts are cut before the rule runs.

/** The longest text sent, in bytes of its JSON form (what goes on the wire), the mark included. */
export const MAX_TEXT_BYTES = 16 * 1024;
const CUT_MARK = '…';
const CUT_MARK_BYTES = 3;

/** Bytes of one UTF-16 unit (not a surrogate pair) in JSON as UTF-8, escapes included. */
function jsonUnitBytes(c: number): number {
  if (c === 0x22 || c === 0x5c) return 2;
  if (c < 0x20) return c === 0x08 || c === 0x09 || c === 0x0a || c === 0x0c || c === 0x0d ? 2 : 6;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c >= 0xd800 && c <= 0xdfff) return 6; // a lone surrogate, sent as "\udxxx"
  return 3;
}

// White space as the patterns' \s knows it.
function isBlank(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

/**
 * The text as it is when it fits in MAX_TEXT_BYTES, else its head with "…" after it. The word
 * at the cut goes whole: half an address or twelve digits of a key would no longer have the
 * shape by which the text rule knows them.
 */
function cutText(text: string): string {
  if (text.length * 6 <= MAX_TEXT_BYTES) return text;
  const room = MAX_TEXT_BYTES - CUT_MARK_BYTES;
  let bytes = 0;
  let end = -1;
  for (let i = 0; i < text.length && bytes <= MAX_TEXT_BYTES; i++) {
    const c = text.charCodeAt(i);
    const next = text.charCodeAt(i + 1);
    const pair = c >= 0xd800 && c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff;
    const size = pair ? 4 : jsonUnitBytes(c);
    if (end < 0 && bytes + size > room) end = i;
    bytes += size;
    if (pair) i++;
  }
  if (bytes <= MAX_TEXT_BYTES) return text;
  if (!isBlank(text.charCodeAt(end))) while (end > 0 && !isBlank(text.charCodeAt(end - 1))) end--;
  return text.slice(0, end) + CUT_MARK;
}

const QUESTION = 0x3f;
const HASH = 0x23;

// A URL or path ends at white space, a quote or an angle bracket; its query also at a closing
// bracket, as in "(see /jobs?id=1)".
const endsWord = (c: number): boolean => isBlank(c) || c === 0x22 || c === 0x27 || c === 0x60 || c === 0x3c || c === 0x3e;
const endsQuery = (c: number): boolean => endsWord(c) || c === 0x29 || c === 0x5d;

function isQueryNameChar(c: number): boolean {
  if (c >= 0x80) return !isBlank(c);
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || '_.~%+-[]'.includes(String.fromCharCode(c));
}

/** Whether a query or fragment starts at `from` in the shape "name=". */
function startsQuery(text: string, from: number): boolean {
  let i = from;
  while (i < text.length && isQueryNameChar(text.charCodeAt(i))) i++;
  return i > from && text.charCodeAt(i) === 0x3d;
}

/**
 * Every URL-like word without its query and fragment: a "?" or "#" after a "/" or "." in the
 * word ("api.example.com/v1/users?email=…", "v1/users/x?y=z", "index.html#top"), or followed
 * by "name=" ("users?email=…"). A "?" in prose ("Why?") stays.
 */
function cutQueries(text: string): string {
  let out = '';
  let copied = 0;
  let urlLike = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (endsWord(c)) urlLike = false;
    else if (c === 0x2f || c === 0x2e) urlLike = true;
    else if ((c === QUESTION || c === HASH) && (urlLike || startsQuery(text, i + 1))) {
      let end = i + 1;
      while (end < text.length && !endsQuery(text.charCodeAt(end))) end++;
      out += text.slice(copied, i);
      copied = end;
      urlLike = false;
      i = end - 1;
    }
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/**
 * A text that is as a whole a URL or path with a query or fragment: the query may hold blanks
 * ("/jobs?search=Ayşe Yılmaz"), so all of the text after it goes.
 */
function cutWholeQuery(text: string): string {
  let start = 0;
  while (start < text.length && isBlank(text.charCodeAt(start))) start++;
  let path = false;
  for (let i = start; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (isBlank(c)) return text;
    if (c === 0x2f) path = true;
    else if (c === QUESTION || c === HASH) return path || startsQuery(text, i + 1) ? text.slice(0, i) : text;
  }
  return text;
}

// "@" as written, in a URL ("%40", "%2540" encoded once more) or in HTML ("&#64;", "&#x40;",
// "&commat;", "&amp;#64;"). A domain label may be percent-encoded too ("%C3%B6rnek"), but never
// holds an encoded "@": each domain then ends where the next address could start.
const AT = String.raw`(?:@|%(?:25)*40|&(?:amp;)*(?:#0*64|#x0*40|commat);?)`;
const LABEL = String.raw`(?:[\p{L}\p{N}-]|%(?!(?:25)*40)[0-9a-f]{2})+`;
// Starts only where a run of local-part characters starts, so that a long text takes linear time.
const EMAIL = new RegExp(String.raw`(?<![\p{L}\p{N}._%+-])[\p{L}\p{N}._%+-]+${AT}${LABEL}(?:\.${LABEL})+`, 'giu');
// An HTTP credential with its scheme, in any case ("bearer" and "basic" in prose go with it).
const AUTH_CREDENTIAL = /\b(?:bearer|basic)\s+[A-Za-z0-9._~+/-]+=*/gi;
// Whole runs of the base64url alphabet with dots that have "eyJ" in them, where JWTs are looked for.
const DOTTED_RUN = /(?<![A-Za-z0-9_.-])[A-Za-z0-9_.-]*eyJ[A-Za-z0-9_.-]*/g;
// Whole runs of the base64 and base64url alphabets (hex is a part of both) long enough to be a
// token; shorter ones are never judged, which keeps prose fast.
const RUN = /(?<![A-Za-z0-9+/_=-])[A-Za-z0-9+/_=-]{16,}/g;
// An absolute URL, up to white space or a quote.
const URL_IN_TEXT = /((?<![a-z0-9+.-])[a-z][a-z0-9+.-]*:\/\/[^\s"'<>`]+)/i;

/** Where a JWT starts in one dot-separated part: "eyJ" (an encoded "{") at a word start, or -1. */
function jwtStart(part: string): number {
  for (let at = part.indexOf('eyJ'); at >= 0; at = part.indexOf('eyJ', at + 1)) {
    if (at === 0 || part.charCodeAt(at - 1) === 0x2d) return at;
  }
  return -1;
}

/**
 * A JWT is three base64url parts joined by dots. Looked for part by part: a part with a start
 * in it is a JWT when two parts follow, the first not empty; every later start in the same part
 * would end the same way, so none is tried.
 */
function cleanDottedRun(run: string): string {
  const parts = run.split('.');
  const out: string[] = [];
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i]!;
    const at = jwtStart(part);
    if (at >= 0 && i + 2 < parts.length && parts[i + 1] !== '') {
      out.push(part.slice(0, at) + SCRUB_PLACEHOLDER);
      i += 2;
    } else out.push(part);
  }
  return out.join('.');
}

/**
 * A run that is a long hex number or a token: 16 characters or more with letters and digits,
 * in mixed case as base64 has them, or 24 or more in one case (base32 keys, identifiers).
 * Ordinary words and names such as "monitoring-probe-1" stay.
 */
function isTokenPiece(piece: string): boolean {
  if (piece.length < 16) return false;
  let end = piece.length;
  while (end > 0 && piece.charCodeAt(end - 1) === 0x3d) end--;
  const bare = piece.slice(0, end);
  if (/[0-9a-f]{16,}/i.test(bare)) return true;
  if (bare.length < 16 || !/[0-9]/.test(bare) || !/[A-Za-z]/.test(bare)) return false;
  return bare.length >= 24 || (/[a-z]/.test(bare) && /[A-Z]/.test(bare));
}

// The interface's own script files, named by the build as name-HASH with an 8-character hash.
const BUNDLE_FILE_STEM = /^[A-Za-z][A-Za-z0-9]*-[A-Za-z0-9_-]{8}$/;

/**
 * The run with the service's own ids ("job_" and a ULID) taken out. An id counts only as a whole
 * word, between the run's ends, "/" and "=" ("/v1/jobs/job_…/runs", "jobId=job_…"); the rest of
 * the run is judged without it, so an id joined to more characters is no id.
 */
function withoutServiceIds(run: string): string {
  if (!run.includes('_')) return run;
  return run
    .split('/')
    .map((piece) => piece.split('=').map((word) => (ULID_ID_PATTERN.test(word) ? '' : word)).join('='))
    .join('/');
}

function judgeRun(run: string): string {
  return isTokenPiece(withoutServiceIds(run)) ? SCRUB_PLACEHOLDER : run;
}

function cleanRun(run: string): string {
  if (BUNDLE_FILE_STEM.test(run)) return run;
  // A path is judged by its parts; any other run (standard base64 has "/" in it) as a whole.
  return run.startsWith('/') ? run.split('/').map(judgeRun).join('/') : judgeRun(run);
}

function cleanPlainText(text: string): string {
  return cutQueries(text)
    .replace(AUTH_CREDENTIAL, SCRUB_PLACEHOLDER)
    .replace(DOTTED_RUN, cleanDottedRun)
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

/** The text rule on a text of any length, uncut: linear in the text's length. */
export function cleanUncutText(value: string): string {
  // Split with a capture: URLs at the odd indices.
  return cutWholeQuery(value)
    .split(URL_IN_TEXT)
    .map((part, i) => (i % 2 === 1 ? cleanUrl(part) : cleanPlainText(part)))
    .join('');
}

/**
 * A text with every secret shape in it replaced with the placeholder and every URL cut, within
 * MAX_TEXT_BYTES. Cut before the rule, which then reads no more than that, and after it, since
 * a placeholder can be longer than what it stands for.
 */
export function cleanText(value: string): string {
  return cutText(cleanUncutText(cutText(value)));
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
      // A name is text too: judged whole for its meaning, then cleaned and cut like any text.
      return Object.fromEntries((entries as [string, unknown][]).map(([k, v]) => [cleanText(k), walk(v, k, depth + 1)]));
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
  const marks = [path.indexOf('?'), path.indexOf('#')].filter((at) => at >= 0);
  const bare = marks.length > 0 ? path.slice(0, Math.min(...marks)) : path;
  return bare.slice(Math.max(bare.lastIndexOf('/'), bare.lastIndexOf('\\')) + 1);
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
