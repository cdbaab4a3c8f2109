import { DesktopApiError } from './client';

export type QueryValue = string | number | boolean | Date | null | undefined;

function text(value: Exclude<QueryValue, null | undefined>): string {
  return value instanceof Date ? value.toISOString() : String(value);
}

/**
 * Form-encoded query text ("?a=1&b=two+words") of the pairs whose value is neither absent
 * nor null, in the order given; the empty text when no pair remains.
 */
export function buildQuery(pairs: Iterable<readonly [string, QueryValue]>): string {
  const params = new URLSearchParams();
  for (const [name, value] of pairs) {
    if (value === undefined || value === null) continue;
    params.append(name, text(value));
  }
  const out = params.toString();
  return out === '' ? '' : `?${out}`;
}

/** The query of the job and run lists: every field of the object, in the object's order. */
export function buildJobQuery(query: object): string {
  return buildQuery(Object.entries(query) as [string, QueryValue][]);
}

/**
 * One path segment: "/", "?", "#" and "%" inside an id must not change the request. An empty
 * id, "." and ".." are refused before any request: the address would resolve them to another
 * resource ("/restore-requests/../complete" is "/complete").
 */
export function segment(id: string): string {
  if (id === '' || id === '.' || id === '..') {
    // The message is for logs; screens say it in their language (shownErrorText).
    throw new DesktopApiError(0, 'API_INVALID_ID', `Invalid id ${JSON.stringify(id)}: it cannot be empty, "." or ".."`, { id });
  }
  return encodeURIComponent(id);
}
