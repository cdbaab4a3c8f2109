import { afterAll, expect, it } from 'vitest';

// The page's policy refuses `new Function`; zod must never try it, not even as a probe (the
// web view reports every refused attempt). This file loads the package only after the trap is
// set, so nothing has compiled or cached a probe result before.
const original = globalThis.Function;
let attempts = 0;
const refuse = () => {
  attempts += 1;
  throw new EvalError('refused by policy');
};
globalThis.Function = new Proxy(original, { construct: refuse, apply: refuse });
afterAll(() => {
  globalThis.Function = original;
});

it('validation never builds a function from text', async () => {
  const shared = await import('../src/index');
  const job = { name: 'Belgeler', type: 'folder', sources: [{ kind: 'folder', path: 'C:\\' }], schedule: { cron: '0 0 22 * * *' } };
  for (let i = 0; i < 3; i++) expect(shared.createBackupJobBodySchema.safeParse(job).success).toBe(true);
  expect(shared.loginBodySchema.safeParse({ email: 'x', password: '' }).success).toBe(false);
  expect(shared.kdfParamsSchema.safeParse({ version: 1, algorithm: 'argon2id', m: 65536, t: 3, p: 1 }).success).toBe(true);
  expect(attempts).toBe(0);
});
