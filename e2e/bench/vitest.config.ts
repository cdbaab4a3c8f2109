import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Benchmarks against the real program; run by `make bench`, never by `make test`.
const root = fileURLToPath(new URL('..', import.meta.url));

export default defineConfig({
  test: {
    dir: root,
    include: ['bench/**/*.perf.ts'],
    globalSetup: [`${root}harness/global-setup.ts`],
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
