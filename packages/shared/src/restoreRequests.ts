import { z } from './zod';

export const restoreRequestStatuses = ['pending', 'accepted', 'rejected', 'completed', 'expired'] as const;
export type RestoreRequestStatus = (typeof restoreRequestStatuses)[number];
export const restoreRequestStatusSchema = z.enum(restoreRequestStatuses);

/** One request as the service sends it; every key must be present (nullable ones may be null). */
export const restoreRequestRawSchema = z.object({
  id: z.string(),
  account_id: z.string(),
  snapshot_id: z.string(),
  requested_by: z.string(),
  device_id: z.string().nullable(),
  status: restoreRequestStatusSchema,
  requested_at: z.string(),
  responded_at: z.string().nullable(),
  responded_by: z.string().nullable(),
  completed_at: z.string().nullable(),
  expires_at: z.string(),
  notes: z.string().nullable(),
  created_at: z.string(),
  updated_at: z.string(),
});
export type RestoreRequestRaw = z.infer<typeof restoreRequestRawSchema>;

/** `total` counts every match; `items` holds at most `limit` of them. */
export const listResponseRawSchema = z.object({
  items: z.array(restoreRequestRawSchema),
  total: z.int().min(0),
  limit: z.int().min(0),
  offset: z.int().min(0),
});
export type ListResponseRaw = z.infer<typeof listResponseRawSchema>;

export interface RestoreRequestSerialized {
  id: string;
  accountId: string;
  snapshotId: string;
  requestedBy: string;
  deviceId: string | null;
  status: RestoreRequestStatus;
  requestedAt: string;
  respondedAt: string | null;
  respondedBy: string | null;
  completedAt: string | null;
  expiresAt: string;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
}

export function toSerialized(raw: RestoreRequestRaw): RestoreRequestSerialized {
  return {
    id: raw.id,
    accountId: raw.account_id,
    snapshotId: raw.snapshot_id,
    requestedBy: raw.requested_by,
    deviceId: raw.device_id,
    status: raw.status,
    requestedAt: raw.requested_at,
    respondedAt: raw.responded_at,
    respondedBy: raw.responded_by,
    completedAt: raw.completed_at,
    expiresAt: raw.expires_at,
    notes: raw.notes,
    createdAt: raw.created_at,
    updatedAt: raw.updated_at,
  };
}

export interface ListRestoreRequestsResponse {
  items: RestoreRequestSerialized[];
  total: number;
  limit: number;
  offset: number;
}

export interface ListRestoreRequestsParams {
  status?: RestoreRequestStatus;
  limit?: number;
  offset?: number;
}

/** The service allows at most 500 characters of notes. */
export interface RespondToRestoreRequestBody {
  status: 'accepted' | 'rejected';
  notes?: string | null;
}

export interface MarkRestoreCompletedBody {
  target_dir?: string | null;
  files_restored?: number | null;
  bytes_restored?: number | null;
  duration_ms?: number | null;
}
