import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The build output in dist/ is compiled into the native program; nothing here may
// depend on a development server at run time.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    target: 'es2022',
    // The web view loads module preloads itself.
    modulePreload: { polyfill: false },
  },
  // Module workers, loaded from the program's own documents like every other script.
  worker: { format: 'es' },
  server: { port: 1420, strictPort: true },
});
