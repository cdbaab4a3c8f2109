import type { DevService } from '../src/server';

export type Answer = { status: number; headers: Headers; text: string; json: any };

/** One request to a running service; the body is sent as JSON unless it is already text. */
export async function call(
  service: DevService,
  method: string,
  path: string,
  opts: { token?: string; body?: unknown; headers?: Record<string, string> } = {},
): Promise<Answer> {
  const headers: Record<string, string> = { ...opts.headers };
  if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
  let body: string | undefined;
  if (opts.body !== undefined) {
    headers['Content-Type'] ??= 'application/json';
    body = typeof opts.body === 'string' ? opts.body : JSON.stringify(opts.body);
  }
  const res = await fetch(service.origin + path, { method, headers, body });
  const text = await res.text();
  let json: any = undefined;
  try {
    json = text === '' ? undefined : JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

export async function signIn(service: DevService, email = service.credentials.email, password = service.credentials.password) {
  const res = await call(service, 'POST', '/v1/auth/login', { body: { email, password } });
  if (res.status !== 200) throw new Error(`sign-in failed: ${res.status} ${res.text}`);
  return res.json.access_token as string;
}

/** 61 bytes in the sealed format (version 1), as the interface uploads them. */
export function sealedRecoveryKey(): string {
  const bytes = Buffer.alloc(61, 7);
  bytes[0] = 1;
  return bytes.toString('base64');
}
