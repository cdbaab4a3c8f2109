import '@velmora/ui/styles.css';
import { StrictMode, useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { App, preloadScreens, Providers } from './App';
import { afterFirstFrame, epochMs, reportFirstFrame } from './lib/firstFrame';
import { installStaleClickGuard } from './lib/staleClicks';
import { useNavStore } from './store/nav';

// Taken once every imported module has run: the bench's "evaluated" stage.
const evaluated = epochMs();

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('#root element bulunamadı');

installStaleClickGuard(window, (onPageChange) => useNavStore.subscribe(onPageChange));

// Monitoring is optional and loaded as a chunk of its own; the interface never waits for it.
const monitoring = import.meta.glob<{ initErrorMonitoring: () => unknown }>(
  './lib/monitoring/errorMonitoring.{ts,tsx}',
);
for (const load of Object.values(monitoring)) {
  void load()
    .then((m) => m.initErrorMonitoring())
    .catch(() => {});
}

// Its layout effect runs once the first render is in the document, before the browser paints.
// Then the screens after sign-in are loaded, so that they show at once when they are needed.
function FirstFrame() {
  useLayoutEffect(() => {
    reportFirstFrame(evaluated);
    afterFirstFrame(() => void preloadScreens().catch(() => {}));
  }, []);
  return null;
}

createRoot(rootElement).render(
  <StrictMode>
    <Providers>
      <App />
      <FirstFrame />
    </Providers>
  </StrictMode>,
);
