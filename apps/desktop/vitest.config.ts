import { defineProject } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineProject({
  plugins: [react()],
  test: {
    name: 'desktop',
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'test/**/*.test.ts', 'test/**/*.test.tsx'],
    setupFiles: ['./test/setup.ts'],
    // A file's first render pays for jsdom and React warming up, seconds on a loaded machine;
    // the time-out is there to catch a hang, not to measure speed.
    testTimeout: 30_000,
  },
});
