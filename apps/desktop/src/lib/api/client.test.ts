import { z } from 'zod';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const env = vi.hoisted(() => ({ base: 'https://api.test/v1' }));
vi.mock('../env', () => ({
  get API_BASE_URL() {
    return env.base;
  },
}));

import { apiFetch, DesktopApiError } from './client';

type Sent = { url: string; init: RequestInit };

function answer(status: number, text: string): Response {
  // The Response constructor refuses a body on 204, so build that one without.
  return new Response(status === 204 ? null : text, { status });
}

let sent: Sent[];
let nextAnswer: () => Promise<Response>;

beforeEach(() => {
  env.base = 'https://api.test/v1';
  sent = [];
  nextAnswer = async () => answer(200, '{}');
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return nextAnswer();
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const headersOf = (i = 0) => sent[i]!.init.headers as Record<string, string>;

const record = z.object({ id: z.string() });

describe('apiFetch request', () => {
  it('sends JSON headers on every request, GET included, and appends the path to the base as it is', async () => {
    await apiFetch('/backup-jobs?limit=5');
    expect(sent[0]!.url).toBe('https://api.test/v1/backup-jobs?limit=5');
    expect(sent[0]!.init.method).toBe('GET');
    expect(sent[0]!.init.body).toBeUndefined();
    expect(headersOf()).toEqual({ 'Content-Type': 'application/json', Accept: 'application/json' });
  });

  it('does not normalise a base that ends in "/"', async () => {
    env.base = 'https://api.test/v1/';
    await apiFetch('/health');
    expect(sent[0]!.url).toBe('https://api.test/v1//health');
  });

  it.each([
    ['absent', undefined, undefined],
    ['null', null, undefined],
    ['empty', '', undefined],
    ['given', 'tok-1', 'Bearer tok-1'],
  ])('token %s → Authorization %s', async (_name, accessToken, expected) => {
    await apiFetch('/x', accessToken === undefined ? {} : { accessToken });
    expect(headersOf().Authorization).toBe(expected);
  });

  it.each([
    ['no body key', {}, undefined],
    ['object body', { body: { a: 1 } }, '{"a":1}'],
    ['null body', { body: null }, 'null'],
    ['false body', { body: false }, 'false'],
  ])('%s is sent as %s', async (_name, options, expected) => {
    await apiFetch('/x', { method: 'POST', ...options });
    expect(sent[0]!.init.body).toBe(expected);
  });

  it('passes the signal on, and a cancellation arrives as the platform error', async () => {
    const controller = new AbortController();
    nextAnswer = () => Promise.reject(new DOMException('The operation was aborted.', 'AbortError'));
    const p = apiFetch('/x', { signal: controller.signal });
    await expect(p).rejects.toMatchObject({ name: 'AbortError' });
    expect(sent[0]!.init.signal).toBe(controller.signal);
  });

  it('lets a connection failure through unchanged', async () => {
    const failure = new TypeError('Failed to fetch');
    nextAnswer = () => Promise.reject(failure);
    await expect(apiFetch('/x')).rejects.toBe(failure);
  });
});

const envelope = (error: Record<string, unknown>) => JSON.stringify({ error });

describe('apiFetch answer', () => {
  it.each<[string, number, string, z.ZodType | undefined, unknown]>([
    ['204 without record', 204, '', undefined, {}],
    ['200 empty body without record', 200, '', undefined, {}],
    ['200 JSON without record, unvalidated', 200, '{"id":5,"x":[1]}', undefined, { id: 5, x: [1] }],
    ['200 with record drops unknown keys', 200, '{"id":"a","extra":true}', record, { id: 'a' }],
  ])('%s', async (_name, status, text, schema, expected) => {
    nextAnswer = async () => answer(status, text);
    await expect(apiFetch('/x', {}, schema as z.ZodType)).resolves.toEqual(expected);
  });

  it.each<[string, number, string, z.ZodType | undefined, Partial<DesktopApiError>]>([
    ['204 with a record', 204, '', record, { status: 204, code: 'API_RESPONSE_INVALID' }],
    ['200 empty body with a record', 200, '', record, { status: 200, code: 'API_RESPONSE_INVALID' }],
    ['200 failing its record', 201, '{"id":7}', record, { status: 201, code: 'API_RESPONSE_INVALID' }],
    ['empty error body', 502, '', undefined, { status: 502, code: 'API_UNKNOWN_ERROR', message: 'HTTP 502' }],
    [
      'envelope whose details is a list',
      400,
      envelope({ code: 'VALIDATION_ERROR', message: 'bad', details: [1, 2] }),
      undefined,
      { status: 400, code: 'API_UNKNOWN_ERROR', message: 'HTTP 400' },
    ],
    [
      'envelope without message',
      401,
      envelope({ code: 'AUTH_UNAUTHORIZED' }),
      undefined,
      { code: 'API_UNKNOWN_ERROR', message: 'HTTP 401' },
    ],
    [
      'envelope with a numeric request id',
      500,
      envelope({ code: 'X', message: 'm', request_id: 42 }),
      undefined,
      { code: 'API_UNKNOWN_ERROR', message: 'HTTP 500' },
    ],
    ['JSON that is no envelope', 404, '{"message":"nope"}', undefined, { code: 'API_UNKNOWN_ERROR', message: 'HTTP 404' }],
  ])('%s → DesktopApiError', async (_name, status, text, schema, expected) => {
    nextAnswer = async () => answer(status, text);
    const err = await apiFetch('/x', {}, schema as z.ZodType).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(DesktopApiError);
    expect(err).toMatchObject(expected);
  });

  it('reads the full envelope and drops the keys the client does not know', async () => {
    nextAnswer = async () =>
      answer(
        423,
        envelope({
          code: 'MASTER_UNSEAL_LOCKED',
          message: 'Kilitli',
          message_en: 'Locked',
          timestamp: '2026-01-01T00:00:00.000Z',
          details: { retry_after_seconds: 120 },
          request_id: 'req_1',
        }),
      );
    const err = (await apiFetch('/x').catch((e: unknown) => e)) as DesktopApiError;
    expect(err).toBeInstanceOf(Error);
    expect(err.name).toBe('DesktopApiError');
    expect({ ...err, message: err.message }).toEqual({
      name: 'DesktopApiError',
      status: 423,
      code: 'MASTER_UNSEAL_LOCKED',
      message: 'Kilitli',
      details: { retry_after_seconds: 120 },
      requestId: 'req_1',
    });
  });

  it('names the failing key in the message of an invalid answer', async () => {
    nextAnswer = async () => answer(200, '{"id":7}');
    await expect(apiFetch('/x', {}, record)).rejects.toThrow(/id/);
  });

  it.each<[string, number, string, string, Partial<DesktopApiError>]>([
    ['an HTML error page', 502, 'Bad Gateway', '<!doctype html><h1>Bad Gateway</h1>', { code: 'API_UNKNOWN_ERROR', message: 'HTTP 502 Bad Gateway' }],
    ['an HTML error page without status text', 500, '', '<html>', { code: 'API_UNKNOWN_ERROR', message: 'HTTP 500' }],
    ['JSON without envelope, with status text', 503, 'Service Unavailable', '[]', { message: 'HTTP 503 Service Unavailable' }],
    ['an HTML success page', 200, 'OK', '<html></html>', { status: 200, code: 'API_RESPONSE_INVALID', details: { fields: [] } }],
  ])('reads %s as a DesktopApiError, never as a parser message', async (_name, status, statusText, text, expected) => {
    nextAnswer = async () => new Response(text, { status, statusText });
    const err = await apiFetch('/x').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(DesktopApiError);
    expect(err).toMatchObject(expected);
    expect((err as Error).message).not.toMatch(/token|JSON\.parse|Unexpected/);
  });

  it('lists the key paths of an invalid answer, without their values', async () => {
    nextAnswer = async () => answer(201, '{"id":7,"secret":"p@ss"}');
    const err = await apiFetch('/x', {}, z.object({ id: z.string(), name: z.string() })).catch((e: unknown) => e);
    expect(err).toMatchObject({ code: 'API_RESPONSE_INVALID', details: { fields: ['id', 'name'] } });
    expect(JSON.stringify((err as DesktopApiError).details)).not.toContain('p@ss');
  });
});
