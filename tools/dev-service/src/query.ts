/**
 * Turns query text into the values a query record tests: named keys become numbers, booleans
 * or dates when their text reads as one (anything else is passed on for the record to refuse).
 */
export function queryValues(
  query: URLSearchParams,
  kinds: { numbers?: string[]; booleans?: string[]; dates?: string[] },
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, text] of query) {
    if (key in out) continue;
    let value: unknown = text;
    if (kinds.numbers?.includes(key) && /^-?\d+(\.\d+)?$/.test(text)) value = Number(text);
    else if (kinds.booleans?.includes(key) && (text === 'true' || text === 'false')) value = text === 'true';
    else if (kinds.dates?.includes(key) && !Number.isNaN(Date.parse(text))) value = new Date(text);
    out[key] = value;
  }
  return out;
}
