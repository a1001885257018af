import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// The cat renderer ships as its own classic script, /vendor/tessel.js, which
// defines the global createCat and draws with the page's global THREE (r128).
export default defineConfig({
  publicDir: false,
  build: {
    outDir: 'dist/vendor',
    emptyOutDir: false,
    copyPublicDir: false,
    lib: {
      entry: resolve(import.meta.dirname, 'src/renderer/tessel.ts'),
      name: 'Tessel',
      formats: ['iife'],
      fileName: () => 'tessel.js',
    },
    rollupOptions: {
      external: ['three'],
      output: { globals: { three: 'THREE' } },
    },
  },
});
