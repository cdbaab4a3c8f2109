import { QueryClient } from '@tanstack/react-query';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CATALOGUES } from '../../i18n';
import { DesktopApiError } from '../../lib/api/client';
import {
  RESTORE_REQUESTS_PENDING_COUNT_KEY,
  type RestoreRequestSerialized,
  type RestoreRequestStatus,
} from '../../lib/api/restoreRequests';
import { KopiaRestoreError } from '../../lib/kopiaRestore';
import { useRepoStore } from '../../store/repo';
import { bannerText as banner, endDesktopSession, leaveDesktop, renderInLanguage, startDesktopSession } from './pageTesting';

// A small in-memory service: the list, the answer and the completion report.
const service = vi.hoisted(() => ({
  rows: [] as RestoreRequestSerialized[],
  calls: [] as string[],
  listFails: false,
  completeFails: null as Error | null,
  respondFails: null as Error | null,
}));
const kopia = vi.hoisted(() => ({
  pick: vi.fn<() => Promise<string | null>>(),
  restore: vi.fn(),
}));

vi.mock('../../lib/api/restoreRequests', async (orig) => ({
  ...(await orig<typeof import('../../lib/api/restoreRequests')>()),
  listRestoreRequests: vi.fn(async (_token: string, params: { status?: RestoreRequestStatus; limit?: number }) => {
    service.calls.push(`list ${params.status ?? 'all'} ${params.limit}`);
    if (service.listFails) throw new DesktopApiError(503, 'UNAVAILABLE', 'Service down');
    const items = service.rows.filter((r) => params.status === undefined || r.status === params.status);
    return { items: items.map((r) => ({ ...r })), total: items.length, limit: params.limit ?? 50, offset: 0 };
  }),
  respondToRestoreRequest: vi.fn(async (_token: string, id: string, body: { status: 'accepted' | 'rejected'; notes: string | null }) => {
    // As the real client: an id that would name another address is refused before any request.
    (await import('../../lib/api/query')).segment(id);
    service.calls.push(`respond ${id} ${body.status} ${JSON.stringify(body.notes)}`);
    if (service.respondFails) throw service.respondFails;
    const row = service.rows.find((r) => r.id === id)!;
    row.status = body.status;
    row.respondedAt = '2026-03-10T12:01:00.000Z';
    return { ...row };
  }),
  markRestoreRequestCompleted: vi.fn(async (_token: string, id: string, body: { target_dir: string; duration_ms: number }) => {
    service.calls.push(`complete ${id} ${body.target_dir} ${typeof body.duration_ms}`);
    if (service.completeFails) throw service.completeFails;
    const row = service.rows.find((r) => r.id === id)!;
    row.status = 'completed';
    return { ...row };
  }),
}));
vi.mock('../../lib/kopiaRestore', async (orig) => ({
  ...(await orig<typeof import('../../lib/kopiaRestore')>()),
  pickRestoreTargetDirectory: kopia.pick,
  restoreSnapshot: kopia.restore,
}));

import { RestoreRequests } from './RestoreRequests';

const en = CATALOGUES.en.desktop.restoreRequests;

function request(id: string, status: RestoreRequestStatus, patch: Partial<RestoreRequestSerialized> = {}): RestoreRequestSerialized {
  const requestedAt = new Date(Date.now() - 60_000).toISOString();
  return {
    id,
    accountId: 'acc_1',
    snapshotId: `k${id}0123456789abcdef`,
    requestedBy: 'usr_mobile_owner',
    deviceId: 'dev_telefon_01',
    status,
    requestedAt,
    respondedAt: null,
    respondedBy: null,
    completedAt: null,
    expiresAt: new Date(Date.now() + 86_400_000).toISOString(),
    notes: null,
    createdAt: requestedAt,
    updatedAt: requestedAt,
    ...patch,
  };
}

let client: QueryClient;

const renderPage = () => renderInLanguage(<RestoreRequests />, client);

async function openRequest(id: string) {
  const row = await screen.findByText((_, el) => el?.getAttribute('data-request-id') === id);
  fireEvent.click(row);
  return screen.findByTestId('request-drawer');
}

/** Opens a pending request and confirms its acceptance with an empty note. */
async function accept(id: string) {
  const drawer = await openRequest(id);
  fireEvent.click(within(drawer).getByText(en.actions.accept));
  fireEvent.click(within(await screen.findByTestId('respond-modal')).getByTestId('respond-confirm'));
}

beforeEach(() => {
  service.rows = [];
  service.calls = [];
  service.listFails = false;
  service.completeFails = null;
  service.respondFails = null;
  kopia.pick.mockReset();
  kopia.restore.mockReset();
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  startDesktopSession();
  kopia.pick.mockImplementation(async () => {
    service.calls.push('picker');
    return '/home/muhasebe/Geri Yüklenen';
  });
  kopia.restore.mockImplementation(async (input: { snapshotId: string }, onProgress: (e: unknown) => void) => {
    service.calls.push(`restore ${input.snapshotId}`);
    onProgress({ phase: 'progress', message: 'Restored 1 files (50.0%)', percent: 50 });
    return { exitCode: 0, stdoutTail: '', stderrTail: '' };
  });
});

afterEach(() => {
  endDesktopSession();
  client.clear();
  vi.restoreAllMocks();
});

describe('RestoreRequests list', () => {
  it('shows the rows with counters and badges, and asks again for a chosen status', async () => {
    service.rows = [
      request('a1', 'pending', { notes: 'n'.repeat(81) }),
      request('a2', 'accepted', { deviceId: null }),
      request('a3', 'completed', { requestedAt: new Date(Date.now() - 3 * 86_400_000).toISOString() }),
    ];
    renderPage();
    await screen.findAllByTestId('request-row');
    expect(service.calls).toEqual(['list all 100']);
    expect(['kpi-pending', 'kpi-last24h', 'kpi-accepted', 'kpi-completed'].map((id) => screen.getByTestId(id).textContent)).toEqual([
      '1',
      '2',
      '1',
      '1',
    ]);
    const first = screen.getAllByTestId('request-row')[0]!;
    expect(within(first).getByText('ka101234…')).toBeInTheDocument();
    expect(within(first).getByText(`${'n'.repeat(79)}…`)).toBeInTheDocument();
    expect(within(first).getByText('● Pending')).toHaveAttribute('data-status', 'pending');
    // No device and no note: dashes.
    expect(within(screen.getAllByTestId('request-row')[1]!).getAllByText('—')).toHaveLength(2);

    fireEvent.change(screen.getByLabelText(`${en.filters.statusLabel}:`), { target: { value: 'completed' } });
    await waitFor(() => expect(screen.getAllByTestId('request-row')).toHaveLength(1));
    expect(service.calls.at(-1)).toBe('list completed 100');
    expect(screen.getByTestId('kpi-pending').textContent).toBe('0');
  });

  it('keeps only the first 100 rows of a service that answers more', async () => {
    service.rows = Array.from({ length: 150 }, (_, i) => request(`p${i}`, 'pending'));
    renderPage();
    await waitFor(() => expect(screen.getAllByTestId('request-row')).toHaveLength(100));
    expect(screen.getByTestId('kpi-pending').textContent).toBe('100');
    expect(screen.getAllByTestId('request-row').at(-1)).toHaveAttribute('data-request-id', 'p99');
  });

  it('a failed load shows the error box whose retry loads again; an empty list the empty state', async () => {
    service.listFails = true;
    renderPage();
    await screen.findByText(en.load.error);
    service.listFails = false;
    fireEvent.click(screen.getByText(en.load.retry));
    await screen.findByTestId('requests-empty');
    expect(screen.queryByText(en.load.error)).toBeNull();
  });

  it('shows every text from the service as text, never as markup', async () => {
    const note = '<img src=x onerror="window.__pwned=1">\n<b>Acil</b> bordro';
    service.rows = [request('x1', 'pending', { notes: note, deviceId: '<script>x</script>' })];
    const { container } = renderPage();
    const drawer = await openRequest('x1');
    expect(within(drawer).getByTestId('request-notes').textContent).toBe(note);
    expect(within(drawer).getByText('<script>x</script>')).toBeInTheDocument();
    expect(container.ownerDocument.querySelector('img, b, script')).toBeNull();
  });
});

describe('answering a request', () => {
  it('rejects only with a reason of five characters, sent without its blanks', async () => {
    service.rows = [request('r1', 'pending')];
    client.setQueryData(RESTORE_REQUESTS_PENDING_COUNT_KEY, { items: [], total: 1, limit: 1, offset: 0 });
    renderPage();
    fireEvent.change(await screen.findByLabelText(`${en.filters.statusLabel}:`), { target: { value: 'pending' } });
    const drawer = await openRequest('r1');
    fireEvent.click(within(drawer).getByText(en.actions.reject));
    const modal = await screen.findByTestId('respond-modal');
    const notes = within(modal).getByPlaceholderText(en.respondReject.notesPlaceholder);
    const confirm = within(modal).getByTestId('respond-confirm');

    expect(confirm).toBeDisabled();
    expect(screen.queryByTestId('notes-required')).toBeNull();
    fireEvent.change(notes, { target: { value: '  abcd  ' } });
    expect(confirm).toBeDisabled();
    expect(screen.getByTestId('notes-required').textContent).toBe(en.respondReject.notesRequired);
    fireEvent.change(notes, { target: { value: '  abcde  ' } });
    expect(confirm).toBeEnabled();
    fireEvent.click(confirm);

    await waitFor(() => expect(screen.queryByTestId('respond-modal')).toBeNull());
    expect(service.calls).toContain('respond r1 rejected "abcde"');
    expect(service.calls).not.toContain('picker');
    // The navigation's pending count is asked for again at once.
    expect(client.getQueryState(RESTORE_REQUESTS_PENDING_COUNT_KEY)?.isInvalidated).toBe(true);
    // The answered request left the "pending" list, so its drawer went with it ...
    await waitFor(() => expect(screen.queryByTestId('request-drawer')).toBeNull());
    // ... and comes back with the row.
    fireEvent.change(screen.getByLabelText(`${en.filters.statusLabel}:`), { target: { value: '' } });
    expect(await screen.findByTestId('request-drawer')).toBeInTheDocument();
  });

  it('accepts only after a folder was chosen, then restores the answered snapshot and reports it', async () => {
    service.rows = [request('p1', 'pending')];
    renderPage();
    await accept('p1');

    await waitFor(() => expect(banner()).toMatch(/^Restore complete: /));
    expect(banner()).toBe('Restore complete: kp10123456789abcdef → /home/muhasebe/Geri Yüklenen');
    expect(service.calls.filter((c) => !c.startsWith('list'))).toEqual([
      'picker',
      'respond p1 accepted null',
      'restore kp10123456789abcdef',
      'complete p1 /home/muhasebe/Geri Yüklenen number',
    ]);
    expect(screen.queryByTestId('respond-modal')).toBeNull();
    // The drawer stays, showing the reloaded request.
    await waitFor(() => expect(within(screen.getByTestId('request-drawer')).getByText('● Completed')).toBeInTheDocument());
  });

  it.each([
    { name: 'the folder picker is cancelled', setup: () => kopia.pick.mockResolvedValue(null), text: en.restoreFlow.cancelledNotSent },
    {
      name: 'the repository is locked',
      setup: () => useRepoStore.setState({ kopiaRepoPassword: null }),
      text: `Restore failed: ${en.restoreFlow.repoLocked}`,
    },
    {
      name: 'the page runs outside the desktop program',
      setup: leaveDesktop,
      text: `Restore failed: ${en.restoreFlow.notDesktop}`,
    },
  ])('sends no acceptance when $name', async ({ setup, text }) => {
    service.rows = [request('p2', 'pending')];
    setup();
    renderPage();
    await accept('p2');
    await waitFor(() => expect(banner()).toBe(text));
    expect(service.calls.filter((c) => c.startsWith('respond') || c.startsWith('restore'))).toEqual([]);
    expect(screen.queryByTestId('respond-modal')).toBeNull();
    expect(within(screen.getByTestId('request-drawer')).getByText(en.actions.accept)).toBeEnabled();
  });

  it('a refused acceptance keeps the dialog open with the error, and nothing is restored', async () => {
    service.rows = [request('p3', 'pending')];
    service.respondFails = new DesktopApiError(409, 'RESTORE_REQUEST_INVALID_TRANSITION', 'Request cannot move from expired to accepted');
    renderPage();
    await accept('p3');
    expect((await screen.findByTestId('respond-error')).textContent).toBe(
      'Operation failed: Request cannot move from expired to accepted',
    );
    expect(screen.getByTestId('respond-confirm')).toBeEnabled();
    expect(kopia.restore).not.toHaveBeenCalled();
    expect(banner()).toBeNull();
  });

  it("says a refused request id in the interface's language", async () => {
    service.rows = [request('..', 'pending')];
    renderInLanguage(<RestoreRequests />, client, 'tr');
    const tr = CATALOGUES.tr.desktop.restoreRequests;
    const drawer = await openRequest('..');
    fireEvent.click(within(drawer).getByText(tr.actions.reject));
    const modal = await screen.findByTestId('respond-modal');
    fireEvent.change(within(modal).getByPlaceholderText(tr.respondReject.notesPlaceholder), { target: { value: 'yanlış istek' } });
    fireEvent.click(within(modal).getByTestId('respond-confirm'));
    expect((await screen.findByTestId('respond-error')).textContent).toBe(
      'İşlem başarısız: Geçersiz kimlik "..": boş, "." veya ".." olamaz',
    );
  });

  it('a failed completion report keeps the completed banner and warns once, without the folder', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    service.rows = [request('p4', 'pending')];
    service.completeFails = new DesktopApiError(409, 'RESTORE_REQUEST_INVALID_TRANSITION', 'Request cannot move from completed to completed');
    renderPage();
    await accept('p4');
    await waitFor(() => expect(warn).toHaveBeenCalledTimes(1));
    expect(warn.mock.calls[0]).toEqual([
      '[restore] /complete çağrısı başarısız:',
      'p4',
      'Request cannot move from completed to completed',
    ]);
    expect(JSON.stringify(warn.mock.calls)).not.toContain('Geri Yüklenen');
    expect(banner()).toMatch(/^Restore complete: /);
  });
});

describe('restoring an accepted request again', () => {
  it('offers the restore for "accepted" only, and runs it without a second answer', async () => {
    service.rows = [request('c1', 'completed'), request('a1', 'accepted')];
    renderPage();
    expect(within(await openRequest('c1')).queryByText(en.actions.restore)).toBeNull();
    fireEvent.click(screen.getByTestId('request-drawer-backdrop'));

    kopia.restore.mockImplementationOnce(async () => {
      service.calls.push('restore');
      throw new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'ERROR: unable to create "/home/muhasebe/Geri Yüklenen/a.txt", it already exists',
      });
    });
    const drawer = await openRequest('a1');
    expect(within(drawer).getByText(en.actions.accept)).toBeDisabled();
    fireEvent.click(within(drawer).getByText(en.actions.restore));
    await waitFor(() => expect(banner()).toBe(`Restore failed: ${en.restoreFlow.noOverwrite}`));

    // Into another folder it goes through, and the service hears of it.
    fireEvent.click(within(screen.getByTestId('request-drawer')).getByText(en.actions.restore));
    await waitFor(() => expect(banner()).toMatch(/^Restore complete: /));
    expect(service.calls.filter((c) => !c.startsWith('list'))).toEqual([
      'picker',
      'restore',
      'picker',
      'restore ka10123456789abcdef',
      'complete a1 /home/muhasebe/Geri Yüklenen number',
    ]);
  });

  it('a cancelled folder choice says the request stays accepted', async () => {
    service.rows = [request('a2', 'accepted')];
    kopia.pick.mockResolvedValue(null);
    renderPage();
    fireEvent.click(within(await openRequest('a2')).getByText(en.actions.restore));
    await waitFor(() => expect(banner()).toBe(en.restoreFlow.cancelled));
  });

  it('the restore action waits while that request is being restored; closing the banner does not stop it', async () => {
    service.rows = [request('a3', 'accepted')];
    let finish!: () => void;
    kopia.restore.mockImplementationOnce(
      (_input: unknown, onProgress: (e: unknown) => void) =>
        new Promise((resolve) => {
          onProgress({ phase: 'progress', message: 'Restored 2 files (12.5%)', percent: 12.5 });
          finish = () => resolve({ exitCode: 0, stdoutTail: '', stderrTail: '' });
        }),
    );
    renderPage();
    const drawer = await openRequest('a3');
    fireEvent.click(within(drawer).getByText(en.actions.restore));
    await waitFor(() => expect(banner()).toBe('Restoring: 12.5%'));
    expect(screen.getByTestId('restore-flow-bar')).toHaveStyle({ transform: 'scaleX(0.125)' });
    expect(within(screen.getByTestId('request-drawer')).getByText(en.actions.restore)).toBeDisabled();

    fireEvent.click(within(screen.getByTestId('restore-flow-banner')).getByLabelText(en.actions.close));
    expect(banner()).toBeNull();
    await act(async () => finish());
    await waitFor(() => expect(banner()).toMatch(/^Restore complete: /));
    await waitFor(() => expect(service.calls).toContain('complete a3 /home/muhasebe/Geri Yüklenen number'));
  });
});
