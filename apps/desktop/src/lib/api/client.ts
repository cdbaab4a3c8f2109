import { checkRecord, describeIssues } from '@velmora/shared';
import { z } from '@velmora/shared/zod';
import { API_BASE_URL } from '../env';

export type HttpMethod = 'GET' | 'POST' | 'PATCH' | 'DELETE';

export type RequestOptions = {
  method?: HttpMethod;
  /** Any JSON value; sent as JSON text whenever the key is present (null included). */
  body?: unknown;
  /** Bearer token; no Authorization header when absent, null or empty. */
  accessToken?: string | null;
  signal?: AbortSignal;
};

/** The one error type of the service client. */
export class DesktopApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details?: Record<string, unknown>;
  readonly requestId?: string;

  constructor(status: number, code: string, message: string, details?: Record<string, unknown>, requestId?: string) {
    super(message);
    this.name = 'DesktopApiError';
    this.status = status;
    this.code = code;
    if (details !== undefined) this.details = details;
    if (requestId !== undefined) this.requestId = requestId;
  }
}

/** The service's error envelope, as far as the client reads it. */
export const errorResponseSchema = z.object({
  error: z.object({
    code: z.string(),
    message: z.string(),
    details: z.record(z.string(), z.unknown()).optional(),
    request_id: z.string().optional(),
  }),
});

/**
 * Sends one request to the service and returns its answer: validated against `schema` when
 * one is given, else the parsed JSON as it came (an empty body reads as an empty object).
 * One attempt, no time-out: cancellation is the caller's, through the signal.
 */
export async function apiFetch<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
export async function apiFetch<S extends z.ZodType>(
  path: string,
  options: RequestOptions | undefined,
  schema: S,
): Promise<z.output<S>>;
export async function apiFetch(path: string, options: RequestOptions = {}, schema?: z.ZodType): Promise<unknown> {
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    Accept: 'application/json',
  };
  if (typeof options.accessToken === 'string' && options.accessToken !== '') {
    headers.Authorization = `Bearer ${options.accessToken}`;
  }
  const init: RequestInit = { method: options.method ?? 'GET', headers };
  if ('body' in options && options.body !== undefined) init.body = JSON.stringify(options.body);
  if (options.signal) init.signal = options.signal;

  const response = await fetch(API_BASE_URL + path, init);
  const text = await response.text();
  const parsed = parseBody(text);
  // "HTTP 502 Bad Gateway": what an answer without an error envelope says of itself.
  const statusLine = `HTTP ${response.status}${response.statusText !== '' ? ` ${response.statusText}` : ''}`;

  if (response.status < 200 || response.status > 299) {
    // A body that is not JSON (a proxy's HTML page) carries no envelope either.
    const envelope = errorResponseSchema.safeParse(parsed.ok ? parsed.value : undefined);
    if (envelope.success) {
      const { code, message, details, request_id } = envelope.data.error;
      throw new DesktopApiError(response.status, code, message, details, request_id);
    }
    throw new DesktopApiError(response.status, 'API_UNKNOWN_ERROR', statusLine);
  }

  if (!parsed.ok) {
    throw new DesktopApiError(response.status, 'API_RESPONSE_INVALID', `${statusLine}: the answer is not JSON`, { fields: [] });
  }
  if (!schema) return parsed.value;
  const checked = checkRecord(schema, parsed.value);
  if (!checked.success) {
    // The key paths alone travel with the error; the values may be the user's own data.
    const fields = [...new Set(checked.issues.map((issue) => issue.path.join('.')))];
    throw new DesktopApiError(response.status, 'API_RESPONSE_INVALID', describeIssues(checked.issues), { fields });
  }
  return checked.data;
}

/** An empty body reads as an empty object; any other text must be JSON. */
function parseBody(text: string): { ok: true; value: unknown } | { ok: false } {
  if (text === '') return { ok: true, value: {} };
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}
