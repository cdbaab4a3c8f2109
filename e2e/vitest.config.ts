import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

import { E2E_HOOK_LIMIT_MS, E2E_TEST_LIMIT_MS } from './harness/limits';

// End-to-end tests drive the real program: one file at a time, one program at a time, and
// time-outs that allow for a cold web process start under Xvfb.
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  test: {
    // The root stays the caller's folder, so reporters' output paths mean what they say.
    dir: here,
    include: ['tests/**/*.e2e.ts'],
    globalSetup: [`${here}harness/global-setup.ts`],
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: E2E_TEST_LIMIT_MS,
    hookTimeout: E2E_HOOK_LIMIT_MS,
    teardownTimeout: 60_000,
  },
});
