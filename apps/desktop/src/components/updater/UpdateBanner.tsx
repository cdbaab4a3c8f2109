import { useCallback, useEffect, useRef, useState } from 'react';
import { cn } from '@velmora/ui';
import type { UpdateRecord } from '../../host/updater';
import { useT } from '../../i18n';
import { loadUpdaterAPI, type UpdaterAPI } from './loadUpdaterAPI';
import { COOLDOWN_MS, readNextCheckAt, writeNextCheckAt } from './nextCheckAt';
import { errorText } from '../../lib/errorText';

export type Stage = 'idle' | 'available' | 'downloading' | 'ready' | 'error';

/** Time between a successful install and the restart, so that "ready" can be read. */
export const RESTART_DELAY_MS = 800;

/** Offers a newer version of the program above the header and installs it on request. */
export function UpdateBanner() {
  const t = useT();
  const [stage, setStage] = useState<Stage>('idle');
  const [version, setVersion] = useState('');
  const [error, setError] = useState('');
  const api = useRef<UpdaterAPI | null>(null);
  const update = useRef<UpdateRecord | null>(null);
  const mounted = useRef(true);
  const restartTimer = useRef<number | undefined>(undefined);

  // One check per mount, unless snoozed.
  useEffect(() => {
    let alive = true;
    mounted.current = true;
    void (async () => {
      if (readNextCheckAt() > Date.now()) return;
      const loaded = await loadUpdaterAPI();
      if (!loaded || !alive) return;
      api.current = loaded;
      try {
        const found = await loaded.check();
        if (!alive || !found) return;
        update.current = found;
        setVersion(found.version);
        setStage('available');
      } catch (e) {
        if (alive) console.warn('[updater] check failed:', e);
      }
    })();
    return () => {
      alive = false;
      mounted.current = false;
      window.clearTimeout(restartTimer.current);
    };
  }, []);

  const install = useCallback(async () => {
    const host = api.current;
    const found = update.current;
    if (stage !== 'available' || !host || !found) return;
    setStage('downloading');
    setError('');
    try {
      // Progress messages are not shown; the stage says what is happening.
      await host.downloadAndInstall(found, () => {});
    } catch (e) {
      if (mounted.current) {
        setError(errorText(e));
        setStage('error');
      }
      return;
    }
    if (!mounted.current) return;
    setStage('ready');
    restartTimer.current = window.setTimeout(() => {
      host.restart().catch((e: unknown) => console.warn('[updater] restart failed:', e));
    }, RESTART_DELAY_MS);
  }, [stage]);

  const snooze = useCallback(() => {
    writeNextCheckAt(Date.now() + COOLDOWN_MS);
    setStage('idle');
  }, []);

  if (stage === 'idle') return null;

  const button = 'rounded-md px-3 py-1 text-sm font-medium transition-colors';
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="update-banner"
      data-stage={stage}
      className={cn(
        'flex min-h-11 items-center justify-between gap-4 px-4 py-2 text-sm text-white',
        stage === 'error' ? 'bg-red-600' : 'bg-brand-600',
      )}
    >
      <p className="min-w-0 flex-1">
        {stage === 'available' && (
          <>
            <strong>{t('desktop.updater.availableTitle')}</strong> {t('desktop.updater.availableBody', { version })}
          </>
        )}
        {stage === 'downloading' && t('desktop.updater.downloading')}
        {stage === 'ready' && t('desktop.updater.ready')}
        {stage === 'error' && (
          <>
            {t('desktop.updater.error')}
            {': '}
            {/* Breaks between words; inside one only where a run (an address) is longer than the line. */}
            <span className="font-mono text-xs wrap-anywhere">{error}</span>
          </>
        )}
      </p>
      {stage === 'available' && (
        <div className="flex shrink-0 gap-2">
          <button type="button" onClick={() => void install()} className={cn(button, 'bg-white text-brand-700 hover:bg-brand-50')}>
            {t('desktop.updater.installNow')}
          </button>
          <button type="button" onClick={snooze} className={cn(button, 'text-white hover:bg-brand-700')}>
            {t('desktop.updater.snooze')}
          </button>
        </div>
      )}
      {stage === 'error' && (
        <button type="button" onClick={snooze} className={cn(button, 'shrink-0 bg-white text-red-700 hover:bg-red-50')}>
          {t('desktop.updater.dismiss')}
        </button>
      )}
    </div>
  );
}
