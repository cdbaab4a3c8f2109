import { z } from './zod';
import { bigintStringSchema, idStringSchema, metadataSchema, sha256HexSchema, ulidIdSchema } from './common';
import { fromQueryNumber } from './queryValues';

export const snapshotStatusSchema = z.enum(['active', 'expired', 'deleted']);
export type SnapshotStatus = z.infer<typeof snapshotStatusSchema>;

// Key order is the order in which the interface writes the query.
export const listSnapshotsQuerySchema = z.object({
  musavir_id: ulidIdSchema.optional(),
  mukellef_id: ulidIdSchema.optional(),
  document_year: fromQueryNumber(z.int().min(1900).max(2200)).optional(),
  storage_backend_id: ulidIdSchema.optional(),
  limit: fromQueryNumber(z.int().min(1).max(100)).optional(),
});
export type ListSnapshotsQuery = z.infer<typeof listSnapshotsQuerySchema>;

export const snapshotSerializedSchema = z.object({
  id: idStringSchema,
  account_id: ulidIdSchema,
  musavir_id: ulidIdSchema.nullable(),
  mukellef_id: ulidIdSchema.nullable(),
  source_path: z.string(),
  source_host: z.string().nullable(),
  document_year: z.int().nullable(),
  document_type: z.string().nullable(),
  kopia_repo_id: z.string().nullable(),
  kopia_snapshot_id: z.string(),
  manifest_hash: sha256HexSchema,
  size_original: bigintStringSchema,
  size_compressed: bigintStringSchema,
  size_deduplicated: bigintStringSchema,
  file_count: z.int().min(0),
  storage_backend_id: ulidIdSchema.nullable(),
  provider_path: z.string(),
  status: snapshotStatusSchema,
  started_at: z.string(),
  completed_at: z.string(),
  retention_locked: z.boolean(),
  retention_until: z.string().nullable(),
  metadata: metadataSchema.nullable(),
  created_at: z.string(),
});
export type SnapshotSerialized = z.infer<typeof snapshotSerializedSchema>;

export const listSnapshotsResponseSchema = z.object({
  data: z.array(snapshotSerializedSchema),
});
export type ListSnapshotsResponse = z.infer<typeof listSnapshotsResponseSchema>;
