import type { IncomingHttpHeaders } from 'node:http';
import type { z } from 'zod';
import { ServiceError, validationError } from './errors';
import type { Member, ServiceState } from './state';

/** A JSON `body`, or `raw` bytes sent as they are. */
export type Reply = { status: number; body?: unknown; raw?: { bytes: Buffer; contentType: string } };

export type Ctx = {
  method: string;
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  body: unknown;
  state: ServiceState;
  /** Set on routes that require a bearer token. */
  member: Member;
  requestId: string;
};

export type Route = {
  method: 'GET' | 'POST' | 'PATCH' | 'DELETE';
  /** Path below the service root, e.g. "/v1/backup-jobs/:id/runs". */
  pattern: string;
  auth: boolean;
  handle: (ctx: Ctx) => Reply | Promise<Reply>;
};

type Compiled = Route & { segments: string[] };

export class Router {
  private readonly routes: Compiled[];

  constructor(routes: Route[]) {
    this.routes = routes.map((r) => ({ ...r, segments: r.pattern.split('/') }));
  }

  /** Finds the route for a raw path; path parameters are percent-decoded as whole segments. */
  match(method: string, rawPath: string): { route: Route; params: Record<string, string> } | 'no-path' | 'no-method' {
    const segments = rawPath.split('/');
    let pathMatched = false;
    for (const route of this.routes) {
      const params = matchSegments(route.segments, segments);
      if (!params) continue;
      pathMatched = true;
      if (route.method === method) return { route, params };
    }
    return pathMatched ? 'no-method' : 'no-path';
  }
}

function matchSegments(pattern: string[], actual: string[]): Record<string, string> | null {
  if (pattern.length !== actual.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!;
    const a = actual[i]!;
    if (p.startsWith(':')) {
      if (a === '') return null;
      let decoded: string;
      try {
        decoded = decodeURIComponent(a);
      } catch {
        return null;
      }
      params[p.slice(1)] = decoded;
    } else if (p !== a) {
      return null;
    }
  }
  return params;
}

/** Validates a value against a record, answering 400 with the issue list when it fails. */
export function parseWith<S extends z.ZodType>(
  schema: S,
  value: unknown,
  where: 'body' | 'query' | 'params',
): z.output<S> {
  const result = schema.safeParse(value);
  if (!result.success) throw validationError(where, result.error.issues);
  return result.data;
}

/** Query text as a plain object (first value of each name), ready for a query record. */
export function queryObject(query: URLSearchParams): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of query) if (!(k in out)) out[k] = v;
  return out;
}

export function requireFound<T>(value: T | undefined, code: string, what: string): T {
  if (value === undefined) throw new ServiceError(404, code, `${what} bulunamadı`, `${what} not found`);
  return value;
}
