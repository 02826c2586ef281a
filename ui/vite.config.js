import { defineConfig } from 'vite';

// The program embeds exactly three files: index.html, one script and one stylesheet,
// all under the repository's dist/. No public folder, no source maps, no inlined assets.
export default defineConfig({
  root: '.',
  publicDir: false,
  base: '/',
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: {
      output: { assetFileNames: 'assets/index-[hash][extname]' },
      // lucide-react marks its modules "use client"; that means nothing in a page without
      // server rendering.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{js,jsx}'],
    // Typing through user-event in jsdom is slow on a loaded machine.
    testTimeout: 30000,
  },
});
