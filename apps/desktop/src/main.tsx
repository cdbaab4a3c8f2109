import '@velmora/ui/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, Providers } from './App';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('#root element bulunamadı');

// Monitoring is optional and loaded as a chunk of its own; the interface never waits for it.
const monitoring = import.meta.glob<{ initErrorMonitoring: () => unknown }>(
  './lib/monitoring/errorMonitoring.{ts,tsx}',
);
for (const load of Object.values(monitoring)) {
  void load()
    .then((m) => m.initErrorMonitoring())
    .catch(() => {});
}

createRoot(rootElement).render(
  <StrictMode>
    <Providers>
      <App />
    </Providers>
  </StrictMode>,
);
