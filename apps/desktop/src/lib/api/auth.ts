import { loginBodySchema, loginResponseSchema, validateRecord, type LoginBody, type LoginResponse } from '@velmora/shared';
import { apiFetch } from './client';

/** Signs in. The caller hands the answer to the session store. */
export async function login(payload: LoginBody, signal?: AbortSignal): Promise<LoginResponse> {
  const body = validateRecord(loginBodySchema, payload);
  return apiFetch('/auth/login', { method: 'POST', body, ...(signal ? { signal } : {}) }, loginResponseSchema);
}
