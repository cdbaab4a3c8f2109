import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SnapshotSerialized } from '@velmora/shared';

vi.mock('../../lib/env', () => ({ API_BASE_URL: 'https://api.test/v1', isDesktopShell: () => false }));

import { renderScreen, stubService, type ServiceReply } from '../../../test/screen';
import { CATALOGUES } from '../../i18n';
import { useAuthStore } from '../../store/auth';
import { snapshotRecord } from './snapshotFixture';
import { SnapshotList } from './SnapshotList';

const en = CATALOGUES.en.desktop.snapshots;

type Reply = ServiceReply | Promise<ServiceReply>;
let requests: string[];
let reply: (url: URL) => Reply;

const answerRows = (rows: SnapshotSerialized[]) => (): ServiceReply => ({ status: 200, body: { data: rows } });

beforeEach(() => {
  reply = answerRows([]);
  ({ requests } = stubService((url) => reply(url)));
  useAuthStore.setState({ accessToken: 'token', isAuthenticated: true });
});
afterEach(() => {
  vi.unstubAllGlobals();
  useAuthStore.getState().clear();
});

const renderList = (locale: 'en' | 'tr' = 'en') => renderScreen(<SnapshotList />, locale);

const rowTexts = () =>
  within(screen.getByTestId('snapshots-table'))
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));
const yearField = () => screen.getByTestId('snapshots-year');

describe('SnapshotList', () => {
  it('shows one row per record: full id, source, year or "—", size, status word, local completion time', async () => {
    reply = answerRows([
      snapshotRecord({ id: 'snap_01J0000000000000000000000A', document_year: 2025, size_compressed: '1536' }),
      snapshotRecord({ id: 'snap_2', source_path: '/home/ofis/Bordro', document_year: null, size_compressed: '1073741824', status: 'expired' }),
      snapshotRecord({ id: 'snap_3', size_compressed: '0', status: 'deleted' }),
    ]);
    renderList('en');
    await screen.findByTestId('snapshots-table');
    const when = new Date('2026-03-09T21:00:00.000Z').toLocaleString('en-US');
    expect(rowTexts()).toEqual([
      ['snap_01J0000000000000000000000A', '/home/ofis/Belgeler', '2025', '1.5 KB', 'active', when],
      ['snap_2', '/home/ofis/Bordro', '—', '1.00 GB', 'expired', when],
      ['snap_3', '/home/ofis/Belgeler', '2025', '0 B', 'deleted', when],
    ]);
    const badges = screen.getAllByText(/^(active|expired|deleted)$/).map((b) => b.getAttribute('data-variant'));
    expect(badges).toEqual(['success', 'warning', 'default']);
    expect(requests).toEqual(['/snapshots']);
  });

  it('formats the completion time for the Turkish interface', async () => {
    reply = answerRows([snapshotRecord()]);
    renderList('tr');
    await screen.findByTestId('snapshots-table');
    expect(rowTexts()[0]![5]).toBe(new Date('2026-03-09T21:00:00.000Z').toLocaleString('tr-TR'));
    expect(screen.getByText('Kaynak')).toBeInTheDocument();
  });

  it('asks for every year text as it is typed; texts that are no year fail without a request', async () => {
    reply = (url) => {
      const year = url.searchParams.get('document_year');
      return answerRows(year === '2024' || year === '1950' ? [snapshotRecord({ id: `snap_${year}` })] : [])();
    };
    renderList('en');
    await screen.findByTestId('snapshots-empty');
    expect(requests).toEqual(['/snapshots']);

    for (const partial of ['2', '20', '202']) {
      fireEvent.change(yearField(), { target: { value: partial } });
      expect(await screen.findByText(en.fetchError)).toBeInTheDocument();
      // The empty box shows with the error line.
      expect(screen.getByText(en.emptyTitle)).toBeInTheDocument();
    }
    fireEvent.change(yearField(), { target: { value: '2024' } });
    await waitFor(() => expect(rowTexts()[0]![0]).toBe('snap_2024'));
    expect(screen.queryByText(en.fetchError)).not.toBeInTheDocument();

    // The field's minimum is a hint only.
    fireEvent.change(yearField(), { target: { value: '1950' } });
    await waitFor(() => expect(rowTexts()[0]![0]).toBe('snap_1950'));

    fireEvent.change(yearField(), { target: { value: '' } });
    await waitFor(() => expect(requests).toHaveLength(4));
    expect(requests).toEqual(['/snapshots', '/snapshots?document_year=2024', '/snapshots?document_year=1950', '/snapshots']);
  });

  it('shows loading, then the error line and the empty box when the service fails', async () => {
    let fail: () => void = () => {};
    reply = () =>
      new Promise<ServiceReply>((resolve) => {
        fail = () => resolve({ status: 500, body: { error: { code: 'INTERNAL', message: 'Sunucu hatası' } } });
      });
    renderList('en');
    expect(await screen.findByText(en.loading)).toBeInTheDocument();
    expect(screen.queryByTestId('snapshots-empty')).not.toBeInTheDocument();
    fail();
    expect(await screen.findByTestId('snapshots-error')).toHaveTextContent(en.fetchError);
    expect(screen.getByText(en.emptyHint)).toBeInTheDocument();
    expect(screen.queryByText(en.loading)).not.toBeInTheDocument();
  });
});
