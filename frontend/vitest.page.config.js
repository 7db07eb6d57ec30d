import { defineConfig } from 'vitest/config';

// Each file starts its own headless Chromium; a few at a time keep the
// machine responsive for the other builds.
export default defineConfig({
  test: {
    include: ['tests/page/**/*.test.js'],
    globalSetup: ['tests/page/global_setup.js'],
    environment: 'node',
    testTimeout: 20000,
    hookTimeout: 30000,
    maxWorkers: 3,
    minWorkers: 1,
  },
});
