// What never leaves the device in a monitoring event: secrets and personal values, by the
// name of the field or header that holds them.

/** Field and header names whose values are replaced, compared in lower case. */
export const SENSITIVE_KEYS: readonly string[] = [
  'password',
  'token',
  'access_token',
  'refresh_token',
  'magic_link',
  'authorization',
  'cookie',
  'card_number',
];

export const SCRUB_PLACEHOLDER = '[Filtered]';

// Deeper than any context the interface builds; what lies below is dropped, not sent unread.
const MAX_DEPTH = 16;

export function isSensitiveKey(name: string): boolean {
  return SENSITIVE_KEYS.includes(name.toLowerCase());
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function scrubValue(value: unknown, depth: number, ancestors: Set<object>): unknown {
  const isArray = Array.isArray(value);
  if (!isArray && !isPlainRecord(value)) return value;
  if (ancestors.has(value as object)) return '[Circular]';
  if (depth >= MAX_DEPTH) return SCRUB_PLACEHOLDER;
  ancestors.add(value as object);
  const out = isArray
    ? (value as unknown[]).map((item) => scrubValue(item, depth + 1, ancestors))
    : Object.fromEntries(
        Object.entries(value as Record<string, unknown>).map(([key, item]) => [
          key,
          isSensitiveKey(key) ? SCRUB_PLACEHOLDER : scrubValue(item, depth + 1, ancestors),
        ]),
      );
  ancestors.delete(value as object);
  return out;
}

/**
 * A copy of a capture's context in which every sensitive field holds the placeholder, at any
 * depth: records and lists are copied; other values are passed as they are.
 */
export function scrubPii(context: Record<string, unknown>): Record<string, unknown> {
  return scrubValue(context, 0, new Set()) as Record<string, unknown>;
}

/** The parts of a monitoring event that the scrubbing hook looks at. */
export interface ScrubbableEvent {
  request?: { headers?: Record<string, string> };
  user?: { email?: unknown; ip_address?: unknown };
}

/**
 * Applied to every event before it is sent: sensitive request headers are replaced, the
 * user's e-mail and IP address removed. The event itself is always sent.
 */
export function scrubEvent<E extends ScrubbableEvent>(event: E): E {
  const headers = event.request?.headers;
  if (headers) {
    for (const name of Object.keys(headers)) {
      if (isSensitiveKey(name)) headers[name] = SCRUB_PLACEHOLDER;
    }
  }
  if (event.user) {
    delete event.user.email;
    delete event.user.ip_address;
  }
  return event;
}
