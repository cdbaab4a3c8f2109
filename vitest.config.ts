import { defineConfig } from 'vitest/config';

// Every workspace with unit tests is one project; end-to-end tests have their own config.
export default defineConfig({
  test: {
    projects: ['packages/*', 'apps/desktop', 'tools/dev-service'],
  },
});
