import { z } from 'zod';
import type { IncomingHttpHeaders } from 'node:http';

export type FaultBody = 'malformed' | 'empty' | 'non-utf8' | 'html';

const faultSchema = z.object({
  path: z.string().startsWith('/'),
  method: z.enum(['GET', 'POST', 'PATCH', 'DELETE']).optional(),
  count: z.number().int().min(1).default(1),
  status: z.number().int().min(100).max(599).optional(),
  delayMs: z.number().int().min(0).max(120_000).optional(),
  /** The request waits until the faults are cleared: for as long as a test needs it held. */
  hold: z.boolean().optional(),
  body: z.enum(['malformed', 'empty', 'non-utf8', 'html']).optional(),
  json: z.unknown().optional(),
});

export type FaultInput = z.input<typeof faultSchema>;
export type Fault = z.output<typeof faultSchema> & { id: number; remaining: number };

export { faultSchema };

export type RecordedRequest = {
  seq: number;
  at: string;
  method: string;
  path: string;
  /** The query text as received, without "?". */
  rawQuery: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  /** Parsed JSON body (secrets masked), the raw text when it was not JSON, or null. */
  body: unknown;
  status: number | null;
};

const MAX_RECORDED = 10_000;
const MASK = '[redacted]';
// Body keys whose values must not be kept, even in a test service.
const SECRET_KEYS = new Set(['password', 'totp_code', 'backup_code', 'access_token', 'accessToken']);

function maskSecrets(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(maskSecrets);
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = SECRET_KEYS.has(k) ? MASK : maskSecrets(v);
    return out;
  }
  return value;
}

// An auth scheme as RFC 9110 writes it (a token); anything after it is the credential.
const AUTH_SCHEME = /^([!#$%&'*+.^_`|~0-9A-Za-z-]+)[ \t]+\S/;

/** The Authorization value with its credential masked, whatever form it takes. */
export function maskAuthorization(value: string): string {
  const scheme = AUTH_SCHEME.exec(value);
  return scheme ? `${scheme[1]} ${MASK}` : MASK;
}

function maskHeaders(headers: IncomingHttpHeaders): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(headers)) {
    if (v === undefined) continue;
    const text = Array.isArray(v) ? v.join(', ') : v;
    out[k] = k === 'authorization' ? maskAuthorization(text) : text;
  }
  return out;
}

/** Fault injection and the log of received requests, both reset with the state. */
export class Control {
  private faults: Fault[] = [];
  private nextFaultId = 1;
  private recorded: RecordedRequest[] = [];
  private nextSeq = 1;
  private releaseHeld: () => void = () => {};
  private held = new Promise<void>((resolve) => (this.releaseHeld = resolve));

  addFault(input: unknown): Fault {
    const parsed = faultSchema.parse(input);
    const fault: Fault = { ...parsed, id: this.nextFaultId++, remaining: parsed.count };
    this.faults.push(fault);
    return fault;
  }

  listFaults(): Fault[] {
    return [...this.faults];
  }

  clearFaults(): void {
    this.faults = [];
    this.releaseHeld();
    this.held = new Promise<void>((resolve) => (this.releaseHeld = resolve));
  }

  /** Settles when the faults are next cleared (or the state reset). */
  faultsCleared(): Promise<void> {
    return this.held;
  }

  /** Takes one use of the first fault that matches the request, if any. */
  takeFault(method: string, path: string): Fault | undefined {
    const fault = this.faults.find((f) => f.path === path && (f.method === undefined || f.method === method));
    if (!fault) return undefined;
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.faults = this.faults.filter((f) => f !== fault);
    return fault;
  }

  record(input: {
    at: string;
    method: string;
    path: string;
    rawQuery: string;
    headers: IncomingHttpHeaders;
    bodyText: string;
  }): RecordedRequest {
    let body: unknown = null;
    if (input.bodyText !== '') {
      try {
        body = maskSecrets(JSON.parse(input.bodyText));
      } catch {
        body = input.bodyText;
      }
    }
    const query: Record<string, string> = {};
    for (const [k, v] of new URLSearchParams(input.rawQuery)) if (!(k in query)) query[k] = v;
    const entry: RecordedRequest = {
      seq: this.nextSeq++,
      at: input.at,
      method: input.method,
      path: input.path,
      rawQuery: input.rawQuery,
      query,
      headers: maskHeaders(input.headers),
      body,
      status: null,
    };
    this.recorded.push(entry);
    if (this.recorded.length > MAX_RECORDED) this.recorded.splice(0, this.recorded.length - MAX_RECORDED);
    return entry;
  }

  requests(filter: { path?: string; method?: string; since?: number }): RecordedRequest[] {
    return this.recorded.filter(
      (r) =>
        (filter.path === undefined || r.path === filter.path) &&
        (filter.method === undefined || r.method === filter.method) &&
        (filter.since === undefined || r.seq > filter.since),
    );
  }

  clearRequests(): void {
    this.recorded = [];
  }
}

/** The body bytes of an injected malformed answer. */
export function faultBodyBytes(kind: FaultBody): { bytes: Buffer; contentType: string } {
  switch (kind) {
    case 'malformed':
      return { bytes: Buffer.from('{"error": {"code": "BROKEN"', 'utf8'), contentType: 'application/json' };
    case 'empty':
      return { bytes: Buffer.alloc(0), contentType: 'application/json' };
    case 'non-utf8':
      return { bytes: Buffer.from([0xff, 0xfe, 0x7b, 0xc3, 0x28, 0x7d]), contentType: 'application/json' };
    case 'html':
      return {
        bytes: Buffer.from('<!doctype html><html><body><h1>502 Bad Gateway</h1></body></html>', 'utf8'),
        contentType: 'text/html; charset=utf-8',
      };
  }
}
