// The interface is served from a table embedded in the program, so the build
// must be deterministic in shape: two HTML documents, the privacy page's script
// at a fixed path, everything else under /assets/, and no inline script
// anywhere (the window's policy admits scripts only by their hashes).
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { resolve } from 'node:path';
import { pairing_module } from './pairing_module';

export default defineConfig({
  plugins: [tailwindcss(), svelte(), svelteTesting({ autoCleanup: false }), pairing_module()],
  base: '/',
  // The dictionaries live beside the program at the top of the tree, since the
  // program's statement renderer reads the same two files.
  server: { fs: { allow: ['.', '../locales'] } },
  build: {
    outDir: process.env.MT_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        'privacy-policy': resolve(__dirname, 'privacy-policy.html'),
      },
      output: {
        entryFileNames: (chunk) =>
          chunk.name === 'privacy-policy' ? 'privacy-policy.js' : 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        // The shared layer (transport, plug-in clients) is its own chunk, so the
        // entry document preloads it beside the entry script.
        manualChunks: (id) => (id.includes('/src/lib/') ? 'shared' : undefined),
      },
    },
  },
  test: {
    // Rules run without a document; a file that renders says so in its first
    // line (`// @vitest-environment jsdom`), since building a document for
    // every file was a large share of the run.
    environment: 'node',
    setupFiles: ['src/test_setup.ts'],
    // Many cases talk to the real program over loopback; on a loaded two-core
    // machine five seconds is too tight for a hang guard. Speed is measured in
    // bench/, never here.
    testTimeout: 30000,
    include: ['src/**/*.test.ts'],
    // Stored times are wall-clock texts read as UTC; the tests run under two
    // zones (one with daylight saving) so no local offset can leak in.
    projects: [
      { extends: true, test: { name: 'tz-new-york', env: { TZ: 'America/New_York' } } },
      // The second zone runs the rules and the date picker: components and
      // pages (files named after their component) take their dates from the
      // rules, and rendering them in both zones made the run far longer.
      {
        extends: true,
        test: {
          name: 'tz-tokyo',
          env: { TZ: 'Asia/Tokyo' },
          exclude: [
            'src/lib/components/!(date_picker)/**',
            'src/lib/components/*.test.ts',
            'src/!(lib)/**/[A-Z]*.test.ts',
            'src/lib/!(components)/**/[A-Z]*.test.ts',
          ],
        },
      },
    ],
  },
});
