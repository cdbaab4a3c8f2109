import { defineProject } from 'vitest/config';

import { UNIT_TEST_LIMIT_MS } from '../../vitest.limits';

export default defineProject({
  test: { name: 'kopia-bridge', environment: 'node', testTimeout: UNIT_TEST_LIMIT_MS, hookTimeout: UNIT_TEST_LIMIT_MS, include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'test/**/*.test.ts', 'test/**/*.test.tsx'] },
});
