import { createHash } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { z } from 'zod';
import {
  createBackupJobBodySchema,
  restoreRequestStatusSchema,
  snapshotStatusSchema,
  type SnapshotSerialized,
} from '@velmora/shared';
import { Control, faultBodyBytes, type Fault } from './control';
import { envelope, ServiceError, unauthorized } from './errors';
import { newRequestId, newUlid } from './ids';
import { Router, type Ctx, type Reply } from './router';
import { authRoutes } from './routes/auth';
import { backupJobRoutes, createJob } from './routes/backupJobs';
import { masterKeyRoutes } from './routes/masterKey';
import { notificationRoutes } from './routes/notifications';
import { restoreRequestRoutes } from './routes/restoreRequests';
import { snapshotRoutes } from './routes/snapshots';
import { systemRoutes } from './routes/system';
import { setUpdateOffer, updateRoutes } from './routes/updates';
import { demoCredentialsFromEnv, seedState, type DemoCredentials } from './seed';
import {
  DEFAULT_SETTINGS,
  ServiceState,
  type DesktopNotification,
  type Member,
  type StoredRestoreRequest,
  type Settings,
} from './state';

/** Origins of the interface: the desktop app scheme and the Vite development server. */
export const ALLOWED_ORIGINS = ['velmora://localhost', 'http://127.0.0.1:1420', 'http://localhost:1420'];

const MAX_BODY_BYTES = 1 << 20;

export type DevServiceOptions = {
  /** 0 picks a free port. */
  port?: number;
  host?: string;
  credentials?: DemoCredentials;
  /** Seed example jobs, runs, snapshots, restore requests and notifications (default true). */
  seedData?: boolean;
  settings?: Partial<Settings>;
  /** Milliseconds since the epoch; tests pass their own clock. */
  clock?: () => number;
};

export type DevService = {
  /** Service root, e.g. http://127.0.0.1:3001 */
  origin: string;
  /** The interface's base address: origin + "/v1". */
  baseUrl: string;
  port: number;
  credentials: DemoCredentials;
  state: ServiceState;
  control: Control;
  close: () => Promise<void>;
};

const router = new Router([
  ...systemRoutes,
  ...updateRoutes,
  ...authRoutes,
  ...masterKeyRoutes,
  ...backupJobRoutes,
  ...snapshotRoutes,
  ...restoreRequestRoutes,
  ...notificationRoutes,
]);

function readBody(req: IncomingMessage): Promise<Buffer | 'too-large'> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let tooLarge = false;
    req.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) tooLarge = true;
      else chunks.push(chunk);
    });
    req.on('end', () => resolve(tooLarge ? 'too-large' : Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function corsHeaders(origin: string | undefined): Record<string, string> {
  if (!origin || !ALLOWED_ORIGINS.includes(origin)) return {};
  return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin', 'Access-Control-Expose-Headers': 'X-Request-Id' };
}

function sendJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string>): void {
  if (body === undefined || status === 204) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': String(Buffer.byteLength(text)),
  });
  res.end(text);
}

function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

export async function startDevService(options: DevServiceOptions = {}): Promise<DevService> {
  const credentials = options.credentials ?? demoCredentialsFromEnv();
  const clock = options.clock ?? Date.now;
  const state = new ServiceState({ ...DEFAULT_SETTINGS, ...options.settings }, clock);
  const control = new Control();
  const reset = (withData: boolean) => {
    state.clear();
    control.clearFaults();
    control.clearRequests();
    seedState(state, credentials, withData);
  };
  reset(options.seedData ?? true);

  const server: Server = createServer((req, res) => {
    handle(req, res).catch((err: unknown) => {
      console.error('dev-service: unhandled error', err);
      if (!res.headersSent) sendJson(res, 500, { error: { code: 'INTERNAL_ERROR', message: 'internal error' } }, {});
      else res.destroy();
    });
  });

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = req.url ?? '/';
    const q = url.indexOf('?');
    const path = q < 0 ? url : url.slice(0, q);
    const rawQuery = q < 0 ? '' : url.slice(q + 1);
    const method = (req.method ?? 'GET').toUpperCase();
    const cors = corsHeaders(req.headers.origin);

    if (path.startsWith('/__control/')) {
      const body = await readBody(req);
      // Test tools call from Node, which sends no Origin; a web page must not reset or rig the service.
      if (req.headers.origin !== undefined) {
        sendJson(res, 403, { error: 'control API refuses browser requests' }, {});
        return;
      }
      await handleControl(method, path, rawQuery, body === 'too-large' ? undefined : body.toString('utf8'), res);
      return;
    }

    if (method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors,
        ...(cors['Access-Control-Allow-Origin']
          ? {
              'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, OPTIONS',
              'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept',
              'Access-Control-Max-Age': '600',
            }
          : {}),
      });
      res.end();
      return;
    }

    const requestId = newRequestId();
    const headers = { ...cors, 'X-Request-Id': requestId };
    const raw = await readBody(req);
    const bodyText = raw === 'too-large' ? '' : raw.toString('utf8');
    const entry = control.record({ at: state.nowIso(), method, path, rawQuery, headers: req.headers, bodyText });
    const reply = (status: number, body: unknown) => {
      entry.status = status;
      sendJson(res, status, body, headers);
    };

    const fault = control.takeFault(method, path);
    if (fault) {
      if (fault.hold) await control.faultsCleared();
      if (fault.delayMs) await sleep(fault.delayMs);
      if (sendFault(fault, res, headers, requestId)) {
        entry.status = fault.status ?? 200;
        return;
      }
    }

    try {
      if (raw === 'too-large') {
        throw new ServiceError(413, 'PAYLOAD_TOO_LARGE', 'İstek gövdesi çok büyük', 'Request body too large');
      }
      const result = await dispatch(method, path, rawQuery, bodyText, req, requestId);
      if (result.raw) {
        entry.status = result.status;
        res.writeHead(result.status, {
          ...headers,
          'Content-Type': result.raw.contentType,
          'Content-Length': String(result.raw.bytes.length),
        });
        res.end(result.raw.bytes);
        return;
      }
      reply(result.status, result.body);
    } catch (err) {
      if (err instanceof ServiceError) {
        reply(err.status, envelope(err, requestId, new Date(state.clock())));
        return;
      }
      console.error('dev-service: handler failed', err);
      reply(500, envelope(new ServiceError(500, 'INTERNAL_ERROR', 'Sunucu hatası', 'Internal error'), requestId, new Date()));
    }
  }

  async function dispatch(
    method: string,
    path: string,
    rawQuery: string,
    bodyText: string,
    req: IncomingMessage,
    requestId: string,
  ): Promise<Reply> {
    const found = router.match(method, path);
    if (found === 'no-path') throw new ServiceError(404, 'NOT_FOUND', 'Kaynak bulunamadı', 'Not found');
    if (found === 'no-method') {
      throw new ServiceError(405, 'METHOD_NOT_ALLOWED', 'Yönteme izin verilmiyor', 'Method not allowed');
    }
    let member: Member | undefined;
    if (found.route.auth) member = authenticate(req.headers.authorization);
    let body: unknown;
    if (bodyText.trim() !== '') {
      try {
        body = JSON.parse(bodyText);
      } catch {
        throw new ServiceError(400, 'INVALID_JSON', 'İstek gövdesi geçerli JSON değil', 'Request body is not valid JSON');
      }
    }
    const ctx: Ctx = {
      method,
      path,
      params: found.params,
      query: new URLSearchParams(rawQuery),
      headers: req.headers,
      body,
      state,
      member: member as Member,
      requestId,
    };
    return found.route.handle(ctx);
  }

  function authenticate(header: string | undefined): Member {
    const match = /^Bearer (\S+)$/.exec(header ?? '');
    if (!match) throw unauthorized();
    const resolved = state.resolveToken(match[1]!);
    if (resolved === 'expired') {
      throw new ServiceError(401, 'AUTH_TOKEN_EXPIRED', 'Oturum süresi doldu', 'Access token expired');
    }
    if (resolved === 'invalid') throw unauthorized();
    return resolved;
  }

  function sendFault(fault: Fault, res: ServerResponse, headers: Record<string, string>, requestId: string): boolean {
    if (fault.body !== undefined) {
      const { bytes, contentType } = faultBodyBytes(fault.body);
      res.writeHead(fault.status ?? 200, { ...headers, 'Content-Type': contentType, 'Content-Length': String(bytes.length) });
      res.end(bytes);
      return true;
    }
    if (fault.json !== undefined) {
      sendJson(res, fault.status ?? 200, fault.json, headers);
      return true;
    }
    if (fault.status !== undefined) {
      const err = new ServiceError(fault.status, 'INJECTED_FAULT', 'Test için enjekte edilen hata', 'Injected fault');
      sendJson(res, fault.status, fault.status === 204 ? undefined : envelope(err, requestId, new Date(state.clock())), headers);
      return true;
    }
    return false;
  }

  async function handleControl(
    method: string,
    path: string,
    rawQuery: string,
    bodyText: string | undefined,
    res: ServerResponse,
  ): Promise<void> {
    const send = (status: number, body?: unknown) => sendJson(res, status, body, {});
    let body: unknown = {};
    if (bodyText === undefined) return send(413, { error: 'body too large' });
    if (bodyText.trim() !== '') {
      try {
        body = JSON.parse(bodyText);
      } catch {
        return send(400, { error: 'body is not JSON' });
      }
    }
    try {
      const key = `${method} ${path}`;
      const query = new URLSearchParams(rawQuery);
      switch (key) {
        case 'POST /__control/reset': {
          const { data } = z.object({ data: z.boolean().default(true) }).parse(body);
          reset(data);
          return send(200, { ok: true, credentials: publicCredentials(credentials) });
        }
        case 'GET /__control/faults':
          return send(200, { faults: control.listFaults() });
        case 'POST /__control/faults':
          return send(201, { fault: control.addFault(body) });
        case 'DELETE /__control/faults':
          control.clearFaults();
          return send(204);
        case 'GET /__control/requests': {
          const since = query.get('since');
          return send(200, {
            requests: control.requests({
              path: query.get('path') ?? undefined,
              method: query.get('method')?.toUpperCase() ?? undefined,
              since: since === null ? undefined : Number(since),
            }),
          });
        }
        case 'DELETE /__control/requests':
          control.clearRequests();
          return send(204);
        case 'GET /__control/accounts':
          return send(200, { accounts: [...state.members.values()].map(describeMember) });
        case 'POST /__control/seed':
          return send(201, seed(body));
        case 'POST /__control/update': {
          const offer = setUpdateOffer(state, body);
          if (!offer) return send(204);
          return send(201, { offer: { version: offer.version, fileName: offer.fileName, size: offer.bytes.length } });
        }
        default:
          return send(404, { error: `no control endpoint ${key}` });
      }
    } catch (err) {
      if (err instanceof z.ZodError) return send(400, { error: 'invalid control body', issues: err.issues });
      if (err instanceof Error) return send(400, { error: err.message });
      throw err;
    }
  }

  function memberFor(email: string | undefined): Member {
    const m = state.memberByEmail(email ?? credentials.email);
    if (!m) throw new Error(`no account ${email}`);
    return m;
  }

  function seed(body: unknown) {
    const input = seedSchema.parse(body);
    const now = state.clock();
    const accounts = input.accounts.map((a) => {
      const m = state.addMember({
        email: a.email,
        password: a.password,
        name: a.name ?? a.email,
        displayName: a.displayName ?? a.email,
        totpCode: a.totpCode ?? null,
      });
      if (a.recoveryKeySealed) {
        m.masterKdf.recoveryKeySealed = a.recoveryKeySealed;
        m.masterKdf.setAt = state.nowIso();
      }
      if (a.salt) m.masterKdf.salt = a.salt;
      return describeMember(m);
    });
    const backupJobs = input.backupJobs.map(({ email, ...job }) =>
      createJob(state, memberFor(email), createBackupJobBodySchema.parse(job)),
    );
    // A snapshot record whose Kopia id names a snapshot that a test made in a real repository.
    const snapshots = input.snapshots.map((sn) => {
      const m = memberFor(sn.email);
      const completedAt = sn.completed_at ?? new Date(now).toISOString();
      const record: SnapshotSerialized = {
        id: sn.id ?? newUlid('snap', now),
        account_id: m.account.id,
        musavir_id: null,
        mukellef_id: null,
        source_path: sn.source_path,
        source_host: sn.source_host,
        document_year: sn.document_year,
        document_type: null,
        kopia_repo_id: null,
        kopia_snapshot_id: sn.kopia_snapshot_id,
        manifest_hash: createHash('sha256').update(`seed-${sn.kopia_snapshot_id}`).digest('hex'),
        size_original: sn.size,
        size_compressed: sn.size,
        size_deduplicated: sn.size,
        file_count: sn.file_count,
        storage_backend_id: null,
        provider_path: `accounts/${m.account.id}/snapshots/${sn.kopia_snapshot_id}`,
        status: sn.status,
        started_at: completedAt,
        completed_at: completedAt,
        retention_locked: false,
        retention_until: null,
        metadata: null,
        created_at: completedAt,
      };
      state.snapshots.set(record.id, record);
      return record;
    });
    const restoreRequests = input.restoreRequests.map((r) => {
      const m = memberFor(r.email);
      const requestedAt = r.requested_at ?? new Date(now).toISOString();
      const record: StoredRestoreRequest = {
        id: r.id ?? newUlid('rr', now),
        account_id: m.account.id,
        snapshot_id: r.snapshot_id,
        requested_by: m.user.id,
        device_id: r.device_id === undefined ? 'dev_test' : r.device_id,
        status: r.status,
        requested_at: requestedAt,
        responded_at: null,
        responded_by: null,
        completed_at: null,
        expires_at: r.expires_at ?? new Date(Date.parse(requestedAt) + 7 * 86_400_000).toISOString(),
        notes: r.notes ?? null,
        response_notes: null,
        created_at: requestedAt,
        updated_at: requestedAt,
      };
      state.restoreRequests.set(record.id, record);
      return record;
    });
    const notifications = input.notifications.map((n) => {
      const m = memberFor(n.email);
      const at = n.created_at ?? new Date(now).toISOString();
      const record: DesktopNotification = {
        id: n.id ?? newUlid('ntf', now),
        account_id: m.account.id,
        user_id: m.user.id,
        kind: n.kind,
        channel: 'desktop',
        priority: n.priority,
        subject: n.subject,
        body: n.body,
        data: n.data,
        read_at: n.read ? at : null,
        delivered_at: at,
        failed_at: null,
        created_at: at,
      };
      state.notifications.set(record.id, record);
      return record;
    });
    return { accounts, backupJobs, snapshots, restoreRequests, notifications };
  }

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 3001, options.host ?? '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  server.keepAliveTimeout = 5_000;
  const port = (server.address() as AddressInfo).port;
  const origin = `http://${options.host ?? '127.0.0.1'}:${port}`;
  return {
    origin,
    baseUrl: `${origin}/v1`,
    port,
    credentials,
    state,
    control,
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.close((err) => (err ? reject(err) : resolve()));
        server.closeAllConnections();
      }),
  };
}

const seedSchema = z.object({
  accounts: z
    .array(
      z.object({
        email: z.string(),
        password: z.string().min(1),
        name: z.string().optional(),
        displayName: z.string().optional(),
        totpCode: z.string().regex(/^\d{6}$/).optional(),
        salt: z.string().optional(),
        recoveryKeySealed: z.string().optional(),
      }),
    )
    .default([]),
  backupJobs: z.array(z.looseObject({ email: z.string().optional() })).default([]),
  snapshots: z
    .array(
      z.object({
        email: z.string().optional(),
        id: z.string().min(1).optional(),
        kopia_snapshot_id: z.string().min(1),
        source_path: z.string().default('/home/demo/Belgeler'),
        source_host: z.string().nullable().default(null),
        document_year: z.int().min(1900).max(2200).nullable().default(null),
        size: z.string().regex(/^\d+$/).default('0'),
        file_count: z.int().min(0).default(0),
        status: snapshotStatusSchema.default('active'),
        completed_at: z.string().optional(),
      }),
    )
    .default([]),
  restoreRequests: z
    .array(
      z.object({
        email: z.string().optional(),
        id: z.string().min(1).optional(),
        snapshot_id: z.string().min(1),
        status: restoreRequestStatusSchema.default('pending'),
        device_id: z.string().nullable().optional(),
        notes: z.string().nullable().optional(),
        requested_at: z.string().optional(),
        expires_at: z.string().optional(),
      }),
    )
    .default([]),
  notifications: z
    .array(
      z.object({
        email: z.string().optional(),
        id: z.string().min(1).optional(),
        kind: z.string().default('test'),
        priority: z.enum(['info', 'warn', 'critical']).default('info'),
        subject: z.string(),
        body: z.string().default(''),
        data: z.record(z.string(), z.unknown()).default({}),
        read: z.boolean().default(false),
        created_at: z.string().optional(),
      }),
    )
    .default([]),
});

function describeMember(m: Member) {
  return {
    email: m.user.email,
    user_id: m.user.id,
    account_id: m.account.id,
    totp_enabled: m.user.totp_enabled,
    master_kdf_set: m.masterKdf.recoveryKeySealed !== null,
    unseal_failures: m.unsealFailures.length,
    unseal_locked_until: m.unsealLockedUntil === null ? null : new Date(m.unsealLockedUntil).toISOString(),
  };
}

function publicCredentials(c: DemoCredentials) {
  return { email: c.email, twoFactorEmail: c.twoFactorEmail };
}
