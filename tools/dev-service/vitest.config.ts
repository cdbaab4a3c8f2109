import { defineProject } from 'vitest/config';

export default defineProject({
  test: { name: 'dev-service', environment: 'node', testTimeout: 30_000, hookTimeout: 30_000, include: ['src/**/*.test.ts', 'test/**/*.test.ts'] },
});
