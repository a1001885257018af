import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';

const require = createRequire(import.meta.url);

// three.js is served as a classic script at /vendor/three.min.js so the renderer
// bundle (/vendor/tessel.js) and the page share one global THREE.
function vendorThree() {
  return {
    name: 'kittora-vendor-three',
    writeBundle(options: { dir?: string }) {
      const outDir = options.dir ?? resolve(import.meta.dirname, 'dist');
      const threeDir = dirname(require.resolve('three/package.json'));
      mkdirSync(resolve(outDir, 'vendor'), { recursive: true });
      copyFileSync(resolve(threeDir, 'build/three.min.js'), resolve(outDir, 'vendor/three.min.js'));
    },
  };
}

export default defineConfig({
  plugins: [react(), vendorThree()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        cat: resolve(import.meta.dirname, 'preview/cat.html'),
        classic: resolve(import.meta.dirname, 'preview/classic.html'),
      },
    },
  },
});
