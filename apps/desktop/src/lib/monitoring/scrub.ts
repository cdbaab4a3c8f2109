// What never leaves the device in a monitoring event: secrets and personal values. Two rules
// apply to every field at every depth: a field whose name tells that it holds a secret is
// replaced whole, and every text, names included, is cut to a fixed length and cleaned of the
// shapes that secrets take (e-mail addresses, also encoded, credentials, tokens, the query and
// user part of URLs); the service's own ids stay where they stand alone, so that an event can
// say which job failed. Breadcrumbs, requests, the user and stack frames keep only the parts
// that say where something went wrong.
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

// "@" as written, in a URL ("%40", "%2540" encoded once more) or in HTML ("&#64;", "&#x40;",
// "&commat;", "&amp;#64;"). A domain label may be percent-encoded too ("%C3%B6rnek"), but never
// holds an encoded "@": each domain then ends where the next address could start.
const AT = String.raw`(?:@|%(?:25)*40|&(?:amp;)*(?:#0*64|#x0*40|commat);?)`;
const LABEL = String.raw`(?:[\p{L}\p{N}-]|%(?!(?:25)*40)[0-9a-f]{2})+`;
const LOCAL_PART = String.raw`[\p{L}\p{N}._%+-]`;
const DOMAIN = String.raw`${LABEL}(?:\.${LABEL})+`;
// Starts only where a run of local-part characters starts, so that a long text takes linear time.
const EMAIL = new RegExp(String.raw`(?<!${LOCAL_PART})${LOCAL_PART}+${AT}${DOMAIN}`, 'giu');
// An address that goes on where another ends: its local part begins in the other's domain
// ("a&#64;b.com.c@d.com"). Looked for after each address rather than inside the pattern above:
// with it there, WebKit's engine took some 20 µs a character on "a@b.c" repeated.
const JOINED_ADDRESS = new RegExp(String.raw`${LOCAL_PART}*${AT}${DOMAIN}`, 'iuy');
// An address whose "@" is an HTML entity with "#", read from the start of its local part.
const HASH_ENTITY_ADDRESS = new RegExp(String.raw`${LOCAL_PART}+&(?:amp;)*#(?:0*64|x0*40);?${DOMAIN}`, 'iuy');
const LOCAL_PART_CHAR = new RegExp(`^${LOCAL_PART}$`, 'u');

/** The start of the run of local-part characters that ends at `end`. */
function localPartStart(text: string, end: number): number {
  let i = end;
  while (i > 0) {
    const c = text.charCodeAt(i - 1);
    // A letter outside the BMP is a surrogate pair: tested whole.
    const width = c >= 0xdc00 && c <= 0xdfff && i >= 2 && text.charCodeAt(i - 2) >= 0xd800 && text.charCodeAt(i - 2) <= 0xdbff ? 2 : 1;
    if (c < 0x80 ? !(isUpper(c) || isLowerOrDigit(c) || '._%+-'.includes(text.charAt(i - 1))) : !LOCAL_PART_CHAR.test(text.slice(i - width, i))) break;
    i -= width;
  }
  return i;
}

// What an address or one joined to it before can hold besides its local part: "@" as written
// or encoded ("a@b.com.c&#64;d.com").
const isAddressMark = (c: number): boolean => c === 0x40 || c === 0x26 || c === 0x23 || c === 0x3b;

/**
 * Where the address starts whose "@" is written with the "#" at `hash` ("ayse.yilmaz&#64;…"),
 * or -1. Such a "#" reads as the start of a fragment; where it is cut as one, the address before
 * it must go with it, whole: its local part, and any address that runs into it.
 */
function hashEntityAddressStart(text: string, hash: number): number {
  let at = hash;
  while (at >= 5 && text.slice(at - 4, at).toLowerCase() === 'amp;') at -= 4;
  if (text.charCodeAt(at - 1) !== 0x26) return -1;
  let start = localPartStart(text, at - 1);
  if (start === at - 1) return -1;
  HASH_ENTITY_ADDRESS.lastIndex = start;
  if (!HASH_ENTITY_ADDRESS.test(text)) return -1;
  while (start > 0 && isAddressMark(text.charCodeAt(start - 1))) start = localPartStart(text, start - 1);
  return start;
}

/** `text` from `from` up to the "?" or "#" at `mark`, or up to the address whose "@" that "#" writes. */
function beforeMark(text: string, from: number, mark: number): string {
  const address = text.charCodeAt(mark) === HASH ? hashEntityAddressStart(text, mark) : -1;
  return address >= 0 ? text.slice(from, Math.max(from, address)) + SCRUB_PLACEHOLDER : text.slice(from, mark);
}

// Closing brackets, quotes and sentence marks at the end of a word, as in "(see /jobs?id=1).":
// they close what was opened before a URL, and no value is made of them alone.
const CLOSING_MARKS = ')]}>"\'`.,;:!';

/**
 * Where the word that goes on at `from` ends, before the closing marks that end it. A query or
 * fragment runs that far whatever it holds: a URL's query keeps "`" raw, and a query built by
 * hand keeps anything ("next=a>b&code=…").
 */
function restOfWord(text: string, from: number): number {
  let end = from;
  while (end < text.length && !isBlank(text.charCodeAt(end))) end++;
  while (end > from && CLOSING_MARKS.includes(text.charAt(end - 1))) end--;
  return end;
}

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

// An HTTP scheme at the end of a query ("?auth=Bearer"), and the credential after it.
const SCHEME_AT_END = /(?<![A-Za-z0-9_])(?:bearer|basic)$/i;
const CREDENTIAL_AFTER = /\s+[A-Za-z0-9._~+/-]+=*/y;

/** Where a query that ends at `end` ends, with the credential after it if it ends in a scheme. */
function withCredential(text: string, end: number): number {
  if (end >= text.length || !isBlank(text.charCodeAt(end)) || !SCHEME_AT_END.test(text.slice(Math.max(0, end - 7), end))) return end;
  CREDENTIAL_AFTER.lastIndex = end;
  return CREDENTIAL_AFTER.test(text) ? CREDENTIAL_AFTER.lastIndex : end;
}

/**
 * Every URL-like word without its query and fragment: a "?" or "#" after a "/" or "." in the
 * word ("https://…/v1/users?email=…", "api.example.com/…", "v1/users/x?y=z", "index.html#top"),
 * or followed by "name=" ("users?email=…"). A "?" in prose ("Why?") stays.
 */
function cutQueries(text: string): string {
  let out = '';
  let copied = 0;
  let urlLike = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (isBlank(c)) urlLike = false;
    else if (c === 0x2f || c === 0x2e) urlLike = true;
    else if ((c === QUESTION || c === HASH) && (urlLike || startsQuery(text, i + 1))) {
      out += beforeMark(text, copied, i);
      copied = withCredential(text, restOfWord(text, i + 1));
      urlLike = false;
      i = copied - 1;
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
    else if (c === QUESTION || c === HASH) return path || startsQuery(text, i + 1) ? beforeMark(text, 0, i) : text;
  }
  return text;
}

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

function isNameChar(c: number): boolean {
  if (c >= 0x80) return !isBlank(c);
  return isUpper(c) || isLowerOrDigit(c) || c === 0x5f || c === 0x2d || c === 0x2e || c === 0x2b;
}

// Between a name and its value: "=" or ":", with blanks and quotes around them ("token=…",
// '"secret": "…"', "X-Api-Key: …", "key => …").
const isAssignment = (c: number): boolean => c === 0x3d || c === 0x3a;
const isAroundAssignment = (c: number): boolean => isBlank(c) || c === 0x22 || c === 0x27 || c === 0x60 || c === 0x3e;

/**
 * Whether what starts at `at` is the value of a name that the field rule calls a secret:
 * "apikey=…", "token: …", '"secret":"…"'. Reads back over the assignment and the name only, so
 * that no stretch of the text is read for more than one value.
 */
function isSecretValue(text: string, at: number): boolean {
  let i = at;
  let assigned = false;
  for (; i > 0; i--) {
    const c = text.charCodeAt(i - 1);
    if (isAssignment(c)) assigned = true;
    else if (!isAroundAssignment(c)) break;
  }
  if (!assigned) return false;
  const end = i;
  while (i > 0 && isNameChar(text.charCodeAt(i - 1))) i--;
  return i < end && isSensitiveKey(text.slice(i, end));
}

// A word with the shape of a service id ("job_" and a ULID) with nothing of a token's alphabet
// joined to it; "=" may stand before it, as in "jobId=job_…".
const SERVICE_ID_WORD = /(?<![A-Za-z0-9+_-])[a-z]+_[0-9A-HJKMNP-TV-Z]{26}(?![A-Za-z0-9+_=-])/g;

/**
 * The text with every id-shaped value of a secret's name filtered ("apikey=sk_…"): a secret
 * can have the shape of an id. Read on the whole text, before queries and URLs are cut, so that
 * a name stands before its value as it was written.
 */
function filterSecretIds(text: string): string {
  return text.replace(SERVICE_ID_WORD, (id: string, at: number) => (isSecretValue(text, at) ? SCRUB_PLACEHOLDER : id));
}

/**
 * The run with the service's own ids left out, where they stand alone: as a whole part between
 * "/" ("/v1/jobs/job_…/runs") or the value after the one "=" of a part ("jobId=job_…"). The
 * rest is judged without them; an id joined to anything more ("job_…=token", "job_…x") is
 * judged with it, as no id.
 */
function withoutServiceIds(run: string): string {
  if (!run.includes('_')) return run;
  return run
    .split('/')
    .map((piece) => {
      const assignment = piece.indexOf('=');
      if (assignment !== piece.lastIndexOf('=')) return piece;
      return ULID_ID_PATTERN.test(piece.slice(assignment + 1)) ? piece.slice(0, assignment + 1) : piece;
    })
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

/** Every e-mail address replaced, with the addresses joined to it. */
function replaceAddresses(text: string): string {
  let out = '';
  let copied = 0;
  EMAIL.lastIndex = 0;
  for (let found = EMAIL.exec(text); found; found = EMAIL.exec(text)) {
    let end = EMAIL.lastIndex;
    JOINED_ADDRESS.lastIndex = end;
    while (JOINED_ADDRESS.test(text)) end = JOINED_ADDRESS.lastIndex;
    out += text.slice(copied, found.index) + SCRUB_PLACEHOLDER;
    copied = EMAIL.lastIndex = end;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/** Credentials, JWTs, e-mail addresses and tokens replaced, in a text without queries. */
function cleanShapes(text: string): string {
  const shaped = text.replace(AUTH_CREDENTIAL, SCRUB_PLACEHOLDER).replace(DOTTED_RUN, cleanDottedRun);
  return replaceAddresses(shaped).replace(RUN, cleanRun);
}

function cleanPlainText(text: string): string {
  return cleanShapes(cutQueries(text));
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
function cleanUrl(text: string): string {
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
  // Queries go first, URLs' too: a URL ends at a quote or an angle bracket, its query only where
  // its word ends. Split with a capture: URLs at the odd indices.
  return cutQueries(cutWholeQuery(filterSecretIds(value)))
    .split(URL_IN_TEXT)
    .map((part, i) => (i % 2 === 1 ? cleanUrl(part) : cleanShapes(part)))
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

// A script's address has no line break: in a name with one, no part is sure to be the file's.
const LINE_BREAK = /[\n\r\u2028\u2029]/;

/** The file name of a stack frame's file: no folders, origin, query or fragment. */
function fileName(path: string): string {
  if (LINE_BREAK.test(path)) return SCRUB_PLACEHOLDER;
  const marks = [path.indexOf('?'), path.indexOf('#')].filter((at) => at >= 0);
  const bare = marks.length > 0 ? beforeMark(path, 0, Math.min(...marks)) : path;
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
