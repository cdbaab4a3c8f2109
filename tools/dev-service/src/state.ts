import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import type {
  BackupJobRunSerialized,
  BackupJobSerialized,
  DesktopNotification,
  RestoreRequestRaw,
  SnapshotSerialized,
} from '@velmora/shared';

export type { DesktopNotification, RestoreRequestRaw };

/**
 * A restore request as kept here: the requester's note stays in `notes`, the desktop's answer
 * note goes to `response_notes`, so answering never erases what the requester wrote.
 */
export type StoredRestoreRequest = RestoreRequestRaw & { response_notes: string | null };
import { newToken, newUlid } from './ids';

export type KdfParams = { version: number; algorithm: 'argon2id'; m: number; t: number; p: number };

export const DEFAULT_KDF_PARAMS: KdfParams = { version: 1, algorithm: 'argon2id', m: 65536, t: 3, p: 1 };

export type UserOut = {
  id: string;
  email: string;
  name: string;
  role: 'owner' | 'admin' | 'member';
  totp_enabled: boolean;
};

export type AccountOut = {
  id: string;
  account_type: 'individual' | 'business' | 'accountant' | 'enterprise';
  display_name: string;
  density_mode: 'comfort' | 'pro';
  locale: string;
};

export type Member = {
  user: UserOut;
  account: AccountOut;
  passwordHash: Buffer;
  totpCode: string | null;
  isAdmin: boolean;
  masterKdf: { salt: string; params: KdfParams; recoveryKeySealed: string | null; setAt: string | null };
  /** Times (ms) of failed unseal attempts that still count. */
  unsealFailures: number[];
  unsealLockedUntil: number | null;
};

export type Session = { userId: string; expiresAt: number };

/** What the update endpoint offers; chosen through the control API. */
export type UpdateOffer = {
  version: string;
  notes: string;
  pubDate: string;
  fileName: string;
  bytes: Buffer;
  /** The minisign signature file's text. */
  signature: string;
};

export type Settings = {
  /** Lifetime of an access token, seconds. */
  tokenTtlSeconds: number;
  /** Failed unseal attempts within the window that lock further attempts. */
  unsealMaxFailures: number;
  unsealWindowMinutes: number;
  unsealLockSeconds: number;
};

export const DEFAULT_SETTINGS: Settings = {
  tokenTtlSeconds: 3600,
  unsealMaxFailures: 5,
  unsealWindowMinutes: 15,
  unsealLockSeconds: 300,
};

export function hashPassword(password: string): Buffer {
  return createHash('sha256').update(password, 'utf8').digest();
}

export function passwordMatches(member: Member, password: string): boolean {
  return timingSafeEqual(member.passwordHash, hashPassword(password));
}

/** The whole in-memory state of the service. Nothing is written to disk. */
export class ServiceState {
  readonly members = new Map<string, Member>(); // by user id
  readonly sessions = new Map<string, Session>(); // by token
  readonly jobs = new Map<string, BackupJobSerialized>();
  readonly runs = new Map<string, BackupJobRunSerialized>();
  readonly snapshots = new Map<string, SnapshotSerialized>();
  readonly restoreRequests = new Map<string, StoredRestoreRequest>();
  readonly notifications = new Map<string, DesktopNotification>();
  updateOffer: UpdateOffer | null = null;

  constructor(
    readonly settings: Settings,
    readonly clock: () => number,
  ) {}

  nowIso(): string {
    return new Date(this.clock()).toISOString();
  }

  clear(): void {
    this.members.clear();
    this.sessions.clear();
    this.jobs.clear();
    this.runs.clear();
    this.snapshots.clear();
    this.restoreRequests.clear();
    this.notifications.clear();
    this.updateOffer = null;
  }

  memberByEmail(email: string): Member | undefined {
    const wanted = email.toLowerCase();
    for (const m of this.members.values()) if (m.user.email.toLowerCase() === wanted) return m;
    return undefined;
  }

  addMember(input: {
    email: string;
    password: string;
    name: string;
    displayName: string;
    accountType?: AccountOut['account_type'];
    totpCode?: string | null;
    locale?: string;
  }): Member {
    if (this.memberByEmail(input.email)) throw new Error(`account exists: ${input.email}`);
    const member: Member = {
      user: {
        id: newUlid('usr', this.clock()),
        email: input.email,
        name: input.name,
        role: 'owner',
        totp_enabled: Boolean(input.totpCode),
      },
      account: {
        id: newUlid('acc', this.clock()),
        account_type: input.accountType ?? 'business',
        display_name: input.displayName,
        density_mode: 'comfort',
        locale: input.locale ?? 'tr',
      },
      passwordHash: hashPassword(input.password),
      totpCode: input.totpCode ?? null,
      isAdmin: false,
      masterKdf: {
        salt: randomBytes(16).toString('base64'),
        params: { ...DEFAULT_KDF_PARAMS },
        recoveryKeySealed: null,
        setAt: null,
      },
      unsealFailures: [],
      unsealLockedUntil: null,
    };
    this.members.set(member.user.id, member);
    return member;
  }

  openSession(member: Member): { token: string; expiresIn: number } {
    const token = newToken();
    const expiresIn = this.settings.tokenTtlSeconds;
    this.sessions.set(token, { userId: member.user.id, expiresAt: this.clock() + expiresIn * 1000 });
    return { token, expiresIn };
  }

  /** The member behind a bearer token, or a reason why there is none. */
  resolveToken(token: string): Member | 'invalid' | 'expired' {
    const session = this.sessions.get(token);
    if (!session) return 'invalid';
    if (this.clock() >= session.expiresAt) {
      this.sessions.delete(token);
      return 'expired';
    }
    return this.members.get(session.userId) ?? 'invalid';
  }
}
