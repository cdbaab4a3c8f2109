import { z } from 'zod';
import { restoreRequestStatusSchema } from '@velmora/shared';
import { utf16Text } from '@velmora/shared/text';
import { ServiceError } from '../errors';
import { parseWith, queryObject, requireFound, type Ctx, type Route } from '../router';
import type { StoredRestoreRequest } from '../state';

const listQuerySchema = z.object({
  status: restoreRequestStatusSchema.optional(),
  limit: z.coerce.number().int().min(1).max(100).default(50),
  offset: z.coerce.number().int().min(0).default(0),
});

const respondBodySchema = z.object({
  status: z.enum(['accepted', 'rejected']),
  // The service counts text limits in UTF-16 units, as String#length does.
  notes: utf16Text({ max: 500 }).nullable().optional(),
});

const completeBodySchema = z.object({
  target_dir: utf16Text({ max: 4096 }).nullable().optional(),
  files_restored: z.number().min(0).nullable().optional(),
  bytes_restored: z.number().min(0).nullable().optional(),
  duration_ms: z.number().min(0).nullable().optional(),
});

/** A pending request past its expiry time counts as expired from then on. */
function settleExpiry(request: StoredRestoreRequest, nowMs: number, nowIso: string): void {
  if (request.status === 'pending' && Date.parse(request.expires_at) <= nowMs) {
    request.status = 'expired';
    request.updated_at = nowIso;
  }
}

function requestOf(ctx: Ctx): StoredRestoreRequest {
  const found = ctx.state.restoreRequests.get(ctx.params.id ?? '');
  const request = requireFound(
    found && found.account_id === ctx.member.account.id ? found : undefined,
    'RESTORE_REQUEST_NOT_FOUND',
    'Geri yükleme isteği',
  );
  settleExpiry(request, ctx.state.clock(), ctx.state.nowIso());
  return request;
}

function wrongTransition(from: string, to: string): ServiceError {
  return new ServiceError(
    409,
    'RESTORE_REQUEST_INVALID_TRANSITION',
    `İstek ${from} durumundan ${to} durumuna geçemez`,
    `Request cannot move from ${from} to ${to}`,
    { from, to },
  );
}

export const restoreRequestRoutes: Route[] = [
  {
    method: 'GET',
    pattern: '/v1/restore-requests',
    auth: true,
    handle: ({ query, member, state }) => {
      const q = parseWith(listQuerySchema, queryObject(query), 'query');
      const nowMs = state.clock();
      const nowIso = state.nowIso();
      const matching = [...state.restoreRequests.values()]
        .filter((r) => r.account_id === member.account.id)
        .map((r) => {
          settleExpiry(r, nowMs, nowIso);
          return r;
        })
        .filter((r) => q.status === undefined || r.status === q.status)
        .sort((a, b) => b.requested_at.localeCompare(a.requested_at));
      return {
        status: 200,
        body: {
          items: matching.slice(q.offset, q.offset + q.limit),
          total: matching.length,
          limit: q.limit,
          offset: q.offset,
        },
      };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/restore-requests/:id/respond',
    auth: true,
    handle: (ctx) => {
      const input = parseWith(respondBodySchema, ctx.body, 'body');
      const request = requestOf(ctx);
      if (request.status !== 'pending') throw wrongTransition(request.status, input.status);
      const now = ctx.state.nowIso();
      request.status = input.status;
      // The answer's note is kept apart; the requester's note stays as it was.
      request.response_notes = input.notes ?? null;
      request.responded_at = now;
      request.responded_by = ctx.member.user.id;
      request.updated_at = now;
      return { status: 200, body: request };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/restore-requests/:id/complete',
    auth: true,
    handle: (ctx) => {
      parseWith(completeBodySchema, ctx.body === undefined ? {} : ctx.body, 'body');
      const request = requestOf(ctx);
      if (request.status !== 'accepted') throw wrongTransition(request.status, 'completed');
      const now = ctx.state.nowIso();
      request.status = 'completed';
      request.completed_at = now;
      request.updated_at = now;
      return { status: 200, body: request };
    },
  },
];
