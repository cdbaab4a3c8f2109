import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { FolderField } from '../../components/folders/FolderField';
import { formatDate, useLocale, useT } from '../../i18n';
import { listSnapshots } from '../../lib/api/snapshots';
import { pickDirectory } from '../../lib/desktopShell';
import { isDesktopShell } from '../../lib/env';
import { IDLE, runRestoreFlow, type RestoreFlowState } from '../../lib/restoreFlow';
import { useAuthStore } from '../../store/auth';
import { RestoreFlowBanner } from '../restore-requests/RestoreFlowBanner';
import { errorText } from '../../lib/errorText';

const NS = 'desktop.restore';
/** Shown in a plain browser, where no folder picker exists and no restore can run. */
const PREVIEW_TARGET = '/Users/Demo/Restore';

export function Restore() {
  const t = useT();
  const { locale } = useLocale();
  const accessToken = useAuthStore((s) => s.accessToken);
  const accountId = useAuthStore((s) => s.account?.id ?? '');

  const [snapshotId, setSnapshotId] = useState('');
  const [targetDir, setTargetDir] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [banner, setBanner] = useState<RestoreFlowState>(IDLE);
  const [busy, setBusy] = useState(false);

  const query = useQuery({
    queryKey: ['snapshots', 'restore'],
    queryFn: () => listSnapshots(accessToken ?? '', { limit: 50 }),
    enabled: Boolean(accessToken),
  });
  const snapshots = query.data?.data ?? [];

  const pickFolder = async () => {
    setError(null);
    if (!isDesktopShell()) {
      setTargetDir(PREVIEW_TARGET);
      return;
    }
    try {
      const folder = await pickDirectory({ title: t(`${NS}.pickerTitle`) });
      if (folder) setTargetDir(folder);
    } catch (e) {
      setError(errorText(e));
    }
  };

  // The same restore as for an accepted request: real progress, no overwriting, and
  // "completed" only once Kopia has finished.
  const start = async () => {
    if (!snapshotId || !targetDir) return;
    setError(null);
    setBusy(true);
    try {
      await runRestoreFlow(
        {
          source: { accountId, snapshotId },
          requestAccepted: false,
          chooseFolder: async () => targetDir,
        },
        setBanner,
      );
    } finally {
      setBusy(false);
    }
  };

  const canStart = snapshotId !== '' && targetDir !== null && !busy;

  return (
    <section className="mx-auto flex max-w-3xl flex-col gap-5 p-6">
      <header>
        <h1 className="text-2xl font-semibold text-neutral-900">{t(`${NS}.title`)}</h1>
        <p className="mt-1 text-sm text-neutral-600">{t(`${NS}.subtitle`)}</p>
      </header>

      <RestoreFlowBanner state={banner} onClose={() => setBanner(IDLE)} />

      <div>
        <label htmlFor="restore-snapshot" className="block text-sm font-medium text-neutral-700">
          {t(`${NS}.selectLabel`)}
        </label>
        {query.isLoading ? (
          <p className="mt-1 text-sm text-neutral-500">{t(`${NS}.loading`)}</p>
        ) : snapshots.length === 0 ? (
          <p className="mt-1 text-sm text-neutral-500" data-testid="restore-empty">
            {t(`${NS}.empty`)}
          </p>
        ) : (
          <select
            id="restore-snapshot"
            value={snapshotId}
            onChange={(event) => setSnapshotId(event.target.value)}
            className="mt-1 w-full rounded-md border border-neutral-300 bg-white px-2 py-1.5 text-sm"
          >
            <option value="">{t(`${NS}.selectPlaceholder`)}</option>
            {snapshots.map((s) => (
              <option key={s.id} value={s.kopia_snapshot_id}>
                {`${s.source_path} · ${Number.isFinite(Date.parse(s.completed_at)) ? formatDate(s.completed_at, locale) : '—'}`}
              </option>
            ))}
          </select>
        )}
      </div>

      <FolderField
        id="restore-target"
        label={t(`${NS}.targetLabel`)}
        value={targetDir}
        placeholder={t(`${NS}.targetPlaceholder`)}
        pickLabel={t(`${NS}.pickFolder`)}
        disabled={busy}
        onPick={() => void pickFolder()}
      />

      {error !== null ? (
        <p className="text-sm text-red-700" role="alert">
          {error}
        </p>
      ) : null}

      <div>
        <button
          type="button"
          data-testid="restore-start"
          disabled={!canStart}
          onClick={() => void start()}
          className="rounded-md bg-brand-600 px-4 py-2 text-sm font-medium text-white hover:bg-brand-700 disabled:opacity-50"
        >
          {busy ? t(`${NS}.running`) : t(`${NS}.start`)}
        </button>
      </div>
    </section>
  );
}
