import { QueryClient } from '@tanstack/react-query';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SnapshotSerialized } from '@velmora/shared';
import { CATALOGUES } from '../../i18n';
import { DesktopApiError } from '../../lib/api/client';
import { KopiaRestoreError, type RestoreProgressEvent, type RestoreSnapshotInput } from '../../lib/kopiaRestore';
import { useRepoStore } from '../../store/repo';
import {
  bannerText as banner,
  CONFIG_FILE,
  endDesktopSession,
  leaveDesktop,
  renderInLanguage,
  startDesktopSession,
} from '../restore-requests/pageTesting';

const fakes = vi.hoisted(() => ({
  list: vi.fn(),
  pick: vi.fn<(options: { title?: string }) => Promise<string | null>>(),
  restore: vi.fn(),
}));
vi.mock('../../lib/api/snapshots', () => ({ listSnapshots: fakes.list }));
vi.mock('../../lib/desktopShell', async (orig) => ({
  ...(await orig<typeof import('../../lib/desktopShell')>()),
  pickDirectory: fakes.pick,
}));
vi.mock('../../lib/kopiaRestore', async (orig) => ({
  ...(await orig<typeof import('../../lib/kopiaRestore')>()),
  restoreSnapshot: fakes.restore,
}));

import { Restore } from './Restore';

const en = CATALOGUES.en.desktop;

function snapshot(kopiaId: string, sourcePath: string): SnapshotSerialized {
  return { kopia_snapshot_id: kopiaId, id: `snap_${kopiaId}`, source_path: sourcePath, completed_at: '2026-03-09T21:00:00.000Z' } as SnapshotSerialized;
}

let client: QueryClient;
let restoreCall: { input: RestoreSnapshotInput; onProgress: (e: RestoreProgressEvent) => void; resolve: () => void; reject: (e: unknown) => void } | null;

const renderPage = () => renderInLanguage(<Restore />, client);

const start = () => screen.getByTestId('restore-start');

async function choose(kopiaId: string) {
  fireEvent.change(await screen.findByLabelText(en.restore.selectLabel), { target: { value: kopiaId } });
  fireEvent.click(screen.getByText(en.restore.pickFolder));
  await waitFor(() => expect(screen.getByLabelText(en.restore.targetLabel)).toHaveValue('/home/muhasebe/Boş'));
}

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  restoreCall = null;
  fakes.list.mockResolvedValue({ data: [snapshot('kaaa111', '/home/ofis/Belgeler'), snapshot('kbbb222', '/home/ofis/Bordro')] });
  fakes.pick.mockResolvedValue('/home/muhasebe/Boş');
  fakes.restore.mockImplementation(
    (input: RestoreSnapshotInput, onProgress: (e: RestoreProgressEvent) => void) =>
      new Promise((resolve, reject) => {
        restoreCall = { input, onProgress, resolve: () => resolve({ exitCode: 0, stdoutTail: '', stderrTail: '' }), reject };
      }),
  );
  startDesktopSession();
});

afterEach(() => {
  endDesktopSession();
  client.clear();
  vi.clearAllMocks();
});

describe('Restore page', () => {
  it('lists the backups by source and date, asking for 50', async () => {
    renderPage();
    expect(screen.getByText(en.restore.loading)).toBeInTheDocument();
    const select = await screen.findByLabelText(en.restore.selectLabel);
    expect([...(select as HTMLSelectElement).options].map((o) => [o.value, o.textContent])).toEqual([
      ['', en.restore.selectPlaceholder],
      ['kaaa111', `/home/ofis/Belgeler · ${new Date('2026-03-09T21:00:00.000Z').toLocaleDateString('en-US')}`],
      ['kbbb222', `/home/ofis/Bordro · ${new Date('2026-03-09T21:00:00.000Z').toLocaleDateString('en-US')}`],
    ]);
    expect(fakes.list).toHaveBeenCalledWith('tok', { limit: 50 });
  });

  it.each([
    { name: 'no backups', setup: () => fakes.list.mockResolvedValue({ data: [] }) },
    { name: 'a failed list', setup: () => fakes.list.mockRejectedValue(new DesktopApiError(500, 'X', 'down')) },
  ])('shows "No restorable backups." for $name', async ({ setup }) => {
    setup();
    renderPage();
    expect(await screen.findByTestId('restore-empty')).toHaveTextContent(en.restore.empty);
  });

  it('starts only with a backup and a folder, and reports completion only when the restore ended', async () => {
    renderPage();
    await screen.findByLabelText(en.restore.selectLabel);
    expect(start()).toBeDisabled();
    fireEvent.change(screen.getByLabelText(en.restore.selectLabel), { target: { value: 'kbbb222' } });
    expect(start()).toBeDisabled();
    fireEvent.click(screen.getByText(en.restore.pickFolder));
    await waitFor(() => expect(start()).toBeEnabled());
    expect(fakes.pick).toHaveBeenCalledWith({ title: en.restore.pickerTitle });

    fireEvent.click(start());
    await waitFor(() => expect(restoreCall).not.toBeNull());
    expect(restoreCall!.input).toEqual({
      accountId: 'acc_1',
      snapshotId: 'kbbb222',
      targetDir: '/home/muhasebe/Boş',
      configFile: CONFIG_FILE,
      repoPassword: 'repo-pw',
    });
    expect(start()).toBeDisabled();
    expect(start()).toHaveTextContent(en.restore.running);
    expect(banner()).toBe('Restoring…');
    act(() => restoreCall!.onProgress({ phase: 'progress', message: 'Restored 4 files (37.5%)', percent: 37.5 }));
    expect(banner()).toBe('Restoring: 37.5%');
    expect(screen.queryByText(/complete/i)).toBeNull();

    await act(async () => restoreCall!.resolve());
    expect(banner()).toBe('Restore complete: kbbb222 → /home/muhasebe/Boş');
    expect(start()).toBeEnabled();
    expect(start()).toHaveTextContent(en.restore.start);
  });

  it.each([
    {
      name: 'an existing file in the folder',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'ERROR: unable to create "/home/muhasebe/Boş/a.txt", it already exists',
      }),
      text: `Restore failed: ${en.restoreRequests.restoreFlow.noOverwrite}`,
    },
    {
      name: 'a Kopia failure',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', { exitCode: 1, stderr: 'bad password' }),
      text: 'Restore failed: KOPIA_RESTORE_FAILED (exit 1): Kopia restore başarısız (exit 1)',
    },
    {
      name: 'Kopia\'s reason',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'Restoring snapshot kaaa111\nERROR: invalid repository password',
      }),
      text: 'Restore failed: KOPIA_RESTORE_FAILED (exit 1): Kopia restore başarısız (exit 1) — ERROR: invalid repository password',
    },
    {
      name: 'a backup this computer does not hold',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'ERROR: snapshot kaaa111 not found',
      }),
      text: en.restoreRequests.restoreFlow.notInRepository,
    },
  ])('shows the failure for $name and never "completed"', async ({ error, text }) => {
    renderPage();
    await choose('kaaa111');
    fireEvent.click(start());
    await waitFor(() => expect(restoreCall).not.toBeNull());
    await act(async () => restoreCall!.reject(error));
    expect(banner()).toBe(text);
    expect(start()).toBeEnabled();
  });

  it('with the repository locked nothing runs', async () => {
    renderPage();
    await choose('kaaa111');
    useRepoStore.setState({ kopiaRepoPassword: null });
    fireEvent.click(start());
    await waitFor(() => expect(banner()).toBe(`Restore failed: ${en.restoreRequests.restoreFlow.repoLocked}`));
    expect(fakes.restore).not.toHaveBeenCalled();
  });

  it('a picker error shows its message; a cancelled picker keeps the folder unset', async () => {
    renderPage();
    await screen.findByLabelText(en.restore.selectLabel);
    fakes.pick.mockRejectedValueOnce(new Error('dialog unavailable'));
    fireEvent.click(screen.getByText(en.restore.pickFolder));
    expect(await screen.findByRole('alert')).toHaveTextContent('dialog unavailable');
    fakes.pick.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByText(en.restore.pickFolder));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(screen.getByLabelText(en.restore.targetLabel)).toHaveValue('');
  });

  it('outside the desktop program the preview path is filled but no restore starts', async () => {
    leaveDesktop();
    renderPage();
    fireEvent.change(await screen.findByLabelText(en.restore.selectLabel), { target: { value: 'kaaa111' } });
    fireEvent.click(screen.getByText(en.restore.pickFolder));
    expect(screen.getByLabelText(en.restore.targetLabel)).toHaveValue('/Users/Demo/Restore');
    expect(fakes.pick).not.toHaveBeenCalled();
    fireEvent.click(start());
    await waitFor(() => expect(banner()).toBe(`Restore failed: ${en.restoreRequests.restoreFlow.notDesktop}`));
    expect(fakes.restore).not.toHaveBeenCalled();
  });
});
