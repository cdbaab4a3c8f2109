import { z } from './zod';
import { base64Schema } from './common';

/** Argon2id parameters stored for the account; any unknown key invalidates the whole set. */
export const kdfParamsSchema = z.strictObject({
  version: z.int().min(1),
  algorithm: z.literal('argon2id'),
  m: z.int().min(8192).max(1048576),
  t: z.int().min(1).max(10),
  p: z.int().min(1).max(16),
});
export type KdfParams = z.infer<typeof kdfParamsSchema>;

export const getAccountMasterKdfResponseSchema = z.object({
  data: z.object({
    salt: base64Schema,
    params: kdfParamsSchema,
    recovery_key_sealed: base64Schema,
  }),
});
export type GetAccountMasterKdfResponse = z.infer<typeof getAccountMasterKdfResponseSchema>;

export const getAccountMasterKdfParamsResponseSchema = z.object({
  data: z.object({
    salt: base64Schema,
    params: kdfParamsSchema,
  }),
});
export type GetAccountMasterKdfParamsResponse = z.infer<typeof getAccountMasterKdfParamsResponseSchema>;

export const setAccountMasterKdfBodySchema = z.strictObject({
  recovery_key_sealed: base64Schema,
});
export type SetAccountMasterKdfBody = z.infer<typeof setAccountMasterKdfBodySchema>;

export const setAccountMasterKdfResponseSchema = z.object({
  data: z.object({ set_at: z.string() }),
});
export type SetAccountMasterKdfResponse = z.infer<typeof setAccountMasterKdfResponseSchema>;

/** The unseal-status answer as the service sends it. */
export const masterUnsealStatusSchema = z.object({
  locked: z.boolean(),
  recent_failure_count: z.int().min(0),
  window_minutes: z.int().positive(),
  retry_after_seconds: z.int().nullable(),
});
export type MasterUnsealStatusRaw = z.infer<typeof masterUnsealStatusSchema>;

/** The unseal status as the interface holds it. */
export interface MasterUnsealStatus {
  locked: boolean;
  recentFailureCount: number;
  windowMinutes: number;
  retryAfterSeconds: number | null;
}

export function toMasterUnsealStatus(raw: MasterUnsealStatusRaw): MasterUnsealStatus {
  return {
    locked: raw.locked,
    recentFailureCount: raw.recent_failure_count,
    windowMinutes: raw.window_minutes,
    retryAfterSeconds: raw.retry_after_seconds,
  };
}

/** Body of the unseal-attempt report. */
export interface MasterUnsealAttemptBody {
  success: boolean;
}
