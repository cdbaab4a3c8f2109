import { describe, expect, it } from 'vitest';
import { SCRUB_PLACEHOLDER, scrubEvent, scrubPii, type ScrubbableEvent } from './scrub';

const F = SCRUB_PLACEHOLDER;

describe('scrubPii', () => {
  it.each([
    ['top-level names in any case', { Password: 'p', TOKEN: 't', Cookie: 'c', jobId: 'j1' }, { Password: F, TOKEN: F, Cookie: F, jobId: 'j1' }],
    ['every listed name', { access_token: 1, refresh_token: 2, magic_link: 3, authorization: 4, card_number: 5 }, { access_token: F, refresh_token: F, magic_link: F, authorization: F, card_number: F }],
    ['a record one level down', { request: { password: 'p', path: '/v1/x' } }, { request: { password: F, path: '/v1/x' } }],
    ['records inside lists, deeper down', { steps: [{ a: { Authorization: 'Bearer x' } }, 'plain'] }, { steps: [{ a: { Authorization: F } }, 'plain'] }],
    ['a sensitive name holding a record', { token: { value: 'x' } }, { token: F }],
    ['names that only contain a listed word', { tokenCount: 3, passwordHint: 'h' }, { tokenCount: 3, passwordHint: 'h' }],
  ])('replaces %s', (_, context, expected) => {
    expect(scrubPii(context as Record<string, unknown>)).toEqual(expected);
  });

  it('leaves the caller’s record as it was', () => {
    const context = { nested: { password: 'secret' } };
    scrubPii(context);
    expect(context.nested.password).toBe('secret');
  });

  it('passes values other than records and lists on unchanged', () => {
    const when = new Date(0);
    const error = new Error('boom');
    const out = scrubPii({ when, error, n: 1, none: null });
    expect(out.when).toBe(when);
    expect(out.error).toBe(error);
    expect(out).toMatchObject({ n: 1, none: null });
  });

  it('ends at a cycle and at a depth no context reaches, sending nothing unread', () => {
    const cyclic: Record<string, unknown> = { name: 'a' };
    cyclic.self = cyclic;
    expect(scrubPii({ cyclic })).toEqual({ cyclic: { name: 'a', self: '[Circular]' } });

    let deep: Record<string, unknown> = { password: 'p' };
    for (let i = 0; i < 40; i++) deep = { next: deep };
    expect(JSON.stringify(scrubPii(deep))).not.toContain('"p"');
  });

  it('keeps a key named __proto__ as plain data', () => {
    const context = JSON.parse('{"__proto__": {"password": "p"}}') as Record<string, unknown>;
    const out = scrubPii(context);
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(out, '__proto__')?.value).toEqual({ password: F });
  });
});

describe('scrubEvent', () => {
  it('replaces sensitive headers in any case and keeps the others', () => {
    const event = {
      request: {
        url: 'velmora://localhost/',
        headers: { Authorization: 'Bearer abc', COOKIE: 'sid=1', 'x-Token': 'k', token: 'k', 'User-Agent': 'WebKit' },
      },
    };
    expect(scrubEvent(event)).toBe(event);
    expect(event.request.headers).toEqual({
      Authorization: F,
      COOKIE: F,
      'x-Token': 'k',
      token: F,
      'User-Agent': 'WebKit',
    });
  });

  it('removes the user’s e-mail and IP address and keeps the rest of the user', () => {
    const event = { user: { id: 'usr_1', email: 'a@b.test', ip_address: '10.0.0.1' } };
    scrubEvent(event);
    expect(event.user).toEqual({ id: 'usr_1' });
  });

  it('sends an event without request or user as it is', () => {
    const event: ScrubbableEvent & Record<string, unknown> = { message: 'x', extra: { a: 1 } };
    expect(scrubEvent(event)).toEqual({ message: 'x', extra: { a: 1 } });
  });
});
