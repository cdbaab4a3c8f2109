// Texts built against the monitoring scrub: for each pattern, a run of the characters it
// repeats and a mismatch after it, which makes a backtracking pattern read the rest of the run
// again from every start in it. Shared by the scrub's tests and its benchmark.

/** Where a text sits in an event: each place is read by its own code. */
export type Place = 'message' | 'key' | 'frame';

export interface CraftedText {
  name: string;
  place: Place;
  text: (size: number) => string;
}

export const repeatTo = (unit: string, size: number): string => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);

// A service id: a lower-case prefix, "_" and a ULID.
const ID = 'job_01ARZ3NDEKTSV4RRFFQ69G5FAV';

export const CRAFTED: readonly CraftedText[] = [
  { name: '"eyJ-" repeated (JWT)', place: 'message', text: (size) => repeatTo('eyJ-', size) },
  { name: '"eyJa." repeated (JWT parts)', place: 'message', text: (size) => repeatTo('eyJa.', size) },
  { name: '"=/" repeated (path with query)', place: 'message', text: (size) => repeatTo('=/', size) },
  { name: '"a:/" repeated (path with query)', place: 'message', text: (size) => repeatTo('a:/', size) },
  { name: '"?a" repeated (query)', place: 'message', text: (size) => repeatTo('?a', size) },
  { name: '"=" repeated, then "a" (padding)', place: 'message', text: (size) => repeatTo('=', size - 1) + 'a' },
  { name: '"bearer", then blanks and "!" (credential)', place: 'message', text: (size) => `bearer${repeatTo(' ', size - 7)}!` },
  { name: '"a%40" repeated (encoded e-mail)', place: 'message', text: (size) => repeatTo('a%40', size) },
  { name: '"%25" repeated (encoded e-mail)', place: 'message', text: (size) => repeatTo('%25', size) },
  { name: '"/a" repeated (path parts)', place: 'message', text: (size) => repeatTo('/a', size) },
  { name: '"a" repeated (one word)', place: 'message', text: (size) => repeatTo('a', size) },
  { name: '"ş" repeated (one word)', place: 'message', text: (size) => repeatTo('ş', size) },
  { name: '"b=`<>&" repeated (one query)', place: 'message', text: (size) => `GET /a?${repeatTo('b=`<>&', size - 7)}` },
  { name: '"a.b?c " repeated (queries)', place: 'message', text: (size) => repeatTo('a.b?c ', size) },
  { name: '"x?#" repeated (marks)', place: 'message', text: (size) => repeatTo('x?#', size) },
  { name: '"x.?Bearer y " repeated (scheme ends query)', place: 'message', text: (size) => repeatTo('x.?Bearer y ', size) },
  { name: '"a.b&#64;" repeated (encoded "@")', place: 'message', text: (size) => repeatTo('a.b&#64;', size) },
  { name: '"a&#64;" repeated (encoded "@")', place: 'message', text: (size) => repeatTo('a&#64;', size) },
  { name: '"x&#64;a.b " repeated (addresses)', place: 'message', text: (size) => repeatTo('x&#64;a.b ', size) },
  { name: '"a@b.c_" repeated (joined addresses)', place: 'message', text: (size) => repeatTo('a@b.c_', size) },
  { name: '"job_…==" repeated (ids joined)', place: 'message', text: (size) => repeatTo(`${ID}==`, size) },
  { name: '"key: sk_…" repeated (secret ids)', place: 'message', text: (size) => repeatTo(`key: sk_${ID.slice(4)}      `, size) },
  { name: '"=job_… " repeated (ids as values)', place: 'message', text: (size) => repeatTo(`=${ID} `, size) },
  { name: '"?" repeated, then a line break (frame file)', place: 'frame', text: (size) => repeatTo('?', size - 1) + '\n' },
  { name: '"/?#" repeated (frame file)', place: 'frame', text: (size) => repeatTo('/?#', size) },
  { name: '"a.b&#" repeated (frame file)', place: 'frame', text: (size) => repeatTo('a.b&#', size) },
  { name: '"A" repeated (key)', place: 'key', text: (size) => repeatTo('A', size) },
  { name: '"AAa" repeated (key)', place: 'key', text: (size) => repeatTo('AAa', size) },
  { name: '"keyboard" repeated (key)', place: 'key', text: (size) => repeatTo('keyboard', size) },
];

const SENTENCES = [
  'Yedekleme işi başlatılamadı: sunucu 503 döndü, 30 saniye sonra yeniden denenecek.',
  'The snapshot list could not be loaded (HTTP 504 after 12000 ms) for job 42.',
  'Kaynak klasör /home/kullanici/Belgeler/Muhasebe bulunamadı veya okunamıyor.',
  "Cannot read properties of undefined (reading 'scheduleConfig') at index-C7zL43tb.js:12:5.",
  'Geri yükleme isteği onaylandı; 3 dosya, toplam 18,4 MB, hedef klasöre yazılacak.',
];

/** Plain prose of the given length: error texts as the interface writes them. */
export function prose(size: number): string {
  return repeatTo(`${SENTENCES.join(' ')} `, size);
}

/** A monitoring event with the text in the given place. */
export function eventWith(place: Place, text: string): Record<string, unknown> {
  const base = { event_id: '0123456789abcdef0123456789abcdef', level: 'error', platform: 'javascript' };
  if (place === 'key') return { ...base, message: 'x', extra: { [text]: 'x' } };
  if (place === 'message') return { ...base, message: text };
  return {
    ...base,
    exception: { values: [{ type: 'Error', value: 'x', stacktrace: { frames: [{ filename: text, lineno: 1, function: 'f' }] } }] },
  };
}
