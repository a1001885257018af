import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // The suite runs beside the back end's builds and tests in CI: a test that
    // takes a second alone can take several on a loaded two-core machine.
    testTimeout: 20_000,
  },
});
