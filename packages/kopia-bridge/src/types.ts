import { z } from 'zod';

// The page's security policy forbids eval, so zod must not compile validators.
z.config({ jitless: true });

export type KopiaErrorCode =
  | 'KOPIA_INVALID_ARG'
  | 'KOPIA_EXEC_FAILED'
  | 'KOPIA_REPO_INIT_FAILED'
  | 'KOPIA_REPO_OPEN_FAILED'
  | 'KOPIA_PARSE_ERROR';

/** Fixed texts of the bridge's errors; texts with placeholders are built by the helpers below. */
export const KOPIA_MESSAGES = {
  sidecarNameRequired: 'Kopia sidecar adı zorunlu (sidecarName boş olamaz)',
  unsupportedBackend: 'Desteklenmeyen Kopia backend tipi',
  runnerLoadFailed:
    'Kopia sidecar çalıştırıcısı yüklenemedi; uygulama desktop ortamının dışında mı çalışıyor?',
} as const;

export const kopiaMessage = {
  exitFailed: (first: string, code: number) => `Kopia sidecar başarısız: ${first} (exit ${code})`,
  runFailed: (cause: string) => `Kopia sidecar çalıştırılamadı: ${cause}`,
  repoInitFailed: (inner: string) => `Repository oluşturulamadı: ${inner}`,
  repoOpenFailed: (inner: string) => `Repository açılamadı: ${inner}`,
  emptyJson: (command: string) => `Kopia ${command} boş JSON çıktı verdi`,
  jsonParse: (command: string, message: string) => `Kopia ${command} JSON parse hatası: ${message}`,
  statusInvalid: (message: string) => `Kopia repository status çıktısı doğrulanamadı: ${message}`,
  invalidConfig: (message: string) => `Geçersiz Kopia repository ayarı: ${message}`,
};

export interface KopiaErrorDetails {
  exitCode?: number;
  stdout?: string;
  stderr?: string;
  cause?: unknown;
}

export class KopiaError extends Error {
  override readonly name = 'KopiaError';
  readonly code: KopiaErrorCode;
  readonly exitCode?: number;
  readonly stdout?: string;
  readonly stderr?: string;

  constructor(code: KopiaErrorCode, message: string, details: KopiaErrorDetails = {}) {
    // `cause` is only set when one is given, so a plain error has no own `cause` key.
    super(message, 'cause' in details ? { cause: details.cause } : undefined);
    this.code = code;
    if (details.exitCode !== undefined) this.exitCode = details.exitCode;
    if (details.stdout !== undefined) this.stdout = details.stdout;
    if (details.stderr !== undefined) this.stderr = details.stderr;
  }
}

export function isKopiaError(value: unknown): value is KopiaError {
  return value instanceof KopiaError;
}

// ---- executor records ----------------------------------------------------------------

export interface KopiaExecOptions {
  /** Repository password; reaches the child only as KOPIA_PASSWORD. */
  password?: string;
  env?: Record<string, string>;
}

export interface KopiaExecResult {
  exitCode: number;
  stdout: string;
  stderr: string;
}

export interface KopiaExecutor {
  run(args: readonly string[], options?: KopiaExecOptions): Promise<KopiaExecResult>;
}

// ---- repository locations ------------------------------------------------------------

export const kopiaFilesystemRepoSchema = z.object({
  type: z.literal('filesystem'),
  path: z.string().min(1),
});

export const kopiaS3RepoSchema = z.object({
  type: z.literal('s3'),
  bucket: z.string().min(1),
  endpoint: z.string().optional(),
  region: z.string().optional(),
  prefix: z.string().optional(),
  accessKeyId: z.string().min(1),
  secretAccessKey: z.string().min(1),
  disableTls: z.boolean().optional(),
});

export const kopiaRepoConfigSchema = z.discriminatedUnion('type', [
  kopiaFilesystemRepoSchema,
  kopiaS3RepoSchema,
]);

export type KopiaFilesystemRepoConfig = z.infer<typeof kopiaFilesystemRepoSchema>;
export type KopiaS3RepoConfig = z.infer<typeof kopiaS3RepoSchema>;
export type KopiaRepoConfig = z.infer<typeof kopiaRepoConfigSchema>;

// ---- readers of Kopia's JSON output (unknown keys are kept) ---------------------------

export const kopiaSnapshotSchema = z.looseObject({
  id: z.string().min(1),
  source: z.looseObject({
    host: z.string(),
    userName: z.string(),
    path: z.string(),
  }),
  description: z.string().optional(),
  startTime: z.string(),
  endTime: z.string().optional(),
  rootEntry: z.looseObject({}).optional(),
  stats: z
    .looseObject({
      totalSize: z.number().nonnegative().optional(),
      fileCount: z.number().int().nonnegative().optional(),
      dirCount: z.number().int().nonnegative().optional(),
      errorCount: z.number().int().nonnegative().optional(),
    })
    .optional(),
  retentionReason: z.array(z.string()).optional(),
});
export type KopiaSnapshot = z.infer<typeof kopiaSnapshotSchema>;

export const kopiaRepositoryStatusSchema = z.looseObject({
  configFile: z.string().min(1),
  uniqueIDHex: z.string().optional(),
  hash: z.string().optional(),
  encryption: z.string().optional(),
  storage: z.looseObject({ type: z.string() }).optional(),
  clientOptions: z
    .looseObject({
      hostname: z.string().optional(),
      username: z.string().optional(),
      readonly: z.boolean().optional(),
    })
    .optional(),
});
export type KopiaRepositoryStatus = z.infer<typeof kopiaRepositoryStatusSchema>;

const keepCount = z.number().int().nonnegative().optional();
export const kopiaRetentionPolicySchema = z.looseObject({
  keepLatest: keepCount,
  keepHourly: keepCount,
  keepDaily: keepCount,
  keepWeekly: keepCount,
  keepMonthly: keepCount,
  keepAnnual: keepCount,
});
export type KopiaRetentionPolicy = z.infer<typeof kopiaRetentionPolicySchema>;
