import {
  getAccountMasterKdfParamsResponseSchema,
  getAccountMasterKdfResponseSchema,
  setAccountMasterKdfBodySchema,
  setAccountMasterKdfResponseSchema,
  masterUnsealStatusSchema,
  toMasterUnsealStatus,
  validateRecord,
  type GetAccountMasterKdfParamsResponse,
  type GetAccountMasterKdfResponse,
  type MasterUnsealStatus,
  type SetAccountMasterKdfBody,
  type SetAccountMasterKdfResponse,
} from '@velmora/shared';
import { apiFetch, DesktopApiError } from './client';

const withSignal = (signal?: AbortSignal) => (signal ? { signal } : {});

/** The account's master-key record, or null when no master key has been set up yet. */
export async function getAccountMasterKdf(
  accessToken: string,
  signal?: AbortSignal,
): Promise<GetAccountMasterKdfResponse['data'] | null> {
  try {
    const answer = await apiFetch('/accounts/me/master-kdf', { accessToken, ...withSignal(signal) }, getAccountMasterKdfResponseSchema);
    return answer.data;
  } catch (err) {
    if (err instanceof DesktopApiError && err.status === 404 && err.code === 'MASTER_KDF_NOT_SET') return null;
    throw err;
  }
}

export async function getAccountMasterKdfParams(
  accessToken: string,
  signal?: AbortSignal,
): Promise<GetAccountMasterKdfParamsResponse['data']> {
  const answer = await apiFetch(
    '/accounts/me/master-kdf-params',
    { accessToken, ...withSignal(signal) },
    getAccountMasterKdfParamsResponseSchema,
  );
  return answer.data;
}

/** Stores the sealed recovery key; fails with MASTER_KDF_ALREADY_SET when one is stored. */
export async function setAccountMasterKdf(
  accessToken: string,
  body: SetAccountMasterKdfBody,
  signal?: AbortSignal,
): Promise<SetAccountMasterKdfResponse['data']> {
  const validated = validateRecord(setAccountMasterKdfBodySchema, body);
  const answer = await apiFetch(
    '/accounts/me/master-kdf',
    { method: 'POST', body: validated, accessToken, ...withSignal(signal) },
    setAccountMasterKdfResponseSchema,
  );
  return answer.data;
}

export async function getMasterUnsealStatus(accessToken: string, signal?: AbortSignal): Promise<MasterUnsealStatus> {
  const raw = await apiFetch(
    '/accounts/me/master-unseal/status',
    { accessToken, ...withSignal(signal) },
    masterUnsealStatusSchema,
  );
  return toMasterUnsealStatus(raw);
}

/** Reports one unlock attempt; fails with status 423 while the service locks attempts. */
export async function recordMasterUnsealAttempt(
  accessToken: string,
  success: boolean,
  signal?: AbortSignal,
): Promise<void> {
  await apiFetch('/accounts/me/master-unseal/attempt', {
    method: 'POST',
    body: { success },
    accessToken,
    ...withSignal(signal),
  });
}

export { masterUnsealStatusSchema, type MasterUnsealStatus } from '@velmora/shared';
