import { defineProject } from 'vitest/config';

export default defineProject({
  test: { name: 'kopia-bridge', environment: 'node', testTimeout: 30_000, hookTimeout: 30_000, include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'test/**/*.test.ts', 'test/**/*.test.tsx'] },
});
