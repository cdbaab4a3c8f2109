import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fakes = vi.hoisted(() => ({
  desktop: true,
  pick: vi.fn<(options: { title?: string }) => Promise<string | null>>(),
}));
vi.mock('../../lib/env', () => ({ API_BASE_URL: 'https://api.test/v1', isDesktopShell: () => fakes.desktop }));
vi.mock('../../lib/desktopShell', () => ({ pickDirectory: fakes.pick }));

import { CATALOGUES, I18nProvider, type DesktopLocale } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { useNavStore } from '../../store/nav';
import { BackupNew } from './BackupNew';

const en = CATALOGUES.en.desktop.backup;
const tr = CATALOGUES.tr.desktop.backup;

function renderPage(locale: DesktopLocale = 'en') {
  render(
    <I18nProvider store={createLocaleStore(locale)}>
      <BackupNew />
    </I18nProvider>,
  );
}

const start = () => screen.getByTestId('backup-start');
const folderField = () => document.getElementById('backup-folder');

beforeEach(() => {
  fakes.desktop = true;
  fakes.pick.mockReset();
  fakes.pick.mockResolvedValue('/home/ofis/Belgeler');
  vi.stubGlobal('fetch', vi.fn());
  useNavStore.getState().navigate('backup-new');
});
afterEach(() => {
  vi.unstubAllGlobals();
});

async function pick() {
  fireEvent.click(screen.getByTestId('backup-pick-folder'));
  await waitFor(() => expect(folderField()).toHaveValue('/home/ofis/Belgeler'));
}

describe('BackupNew', () => {
  it.each([
    ['en', en, 'Backup Jobs'],
    ['tr', tr, 'Yedek Görevleri'],
  ] as const)('%s: after Start it says plainly that nothing was backed up, and where jobs are set up', async (lang, texts, jobs) => {
    renderPage(lang);
    expect(start()).toBeDisabled();
    await pick();
    expect(fakes.pick).toHaveBeenCalledWith({ title: texts.pickerTitle });
    expect(start()).toBeEnabled();

    fireEvent.click(start());
    const notice = await screen.findByTestId('backup-not-performed');
    expect(notice).toHaveTextContent(texts.notPerformed.replace('{jobs}', jobs));
    // Nothing claims a backup, and nothing left the page.
    expect(screen.queryByText(texts.done)).not.toBeInTheDocument();
    expect(screen.queryByText(texts.running)).not.toBeInTheDocument();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('keeps the tags in the page and sends them nowhere', async () => {
    renderPage();
    fireEvent.change(screen.getByLabelText(en.musavirIdLabel), { target: { value: 'mm_1' } });
    fireEvent.change(screen.getByLabelText(en.mukellefIdLabel), { target: { value: 'mk_2' } });
    fireEvent.change(screen.getByLabelText(en.documentYearLabel), { target: { value: '2024' } });
    await pick();
    fireEvent.click(start());
    await screen.findByTestId('backup-not-performed');
    expect(screen.getByLabelText(en.documentYearLabel)).toHaveValue(2024);
    expect(screen.getByLabelText(en.documentYearLabel)).toHaveAttribute('min', '1900');
    expect(screen.getByLabelText(en.documentYearLabel)).toHaveAttribute('max', '2200');
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['the user cancels', () => fakes.pick.mockResolvedValue(null), null],
    ['the picker fails', () => fakes.pick.mockRejectedValue(new Error('dialog: izin yok')), 'dialog: izin yok'],
  ])('when %s no folder is taken and Start stays disabled', async (_, arrange, message) => {
    arrange();
    renderPage();
    await act(async () => {
      fireEvent.click(screen.getByTestId('backup-pick-folder'));
    });
    await waitFor(() => expect(fakes.pick).toHaveBeenCalled());
    expect(folderField()).toHaveValue('');
    expect(start()).toBeDisabled();
    if (message) expect(await screen.findByRole('alert')).toHaveTextContent(message);
    else expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('in a plain browser it tells that the picker was skipped and fills a sample folder', async () => {
    fakes.desktop = false;
    renderPage();
    fireEvent.click(screen.getByTestId('backup-pick-folder'));
    expect(await screen.findByRole('alert')).toHaveTextContent(en.errorBrowserOnly);
    expect(folderField()).toHaveValue('/Users/Demo/Belgeler');
    expect(fakes.pick).not.toHaveBeenCalled();
  });

  it('Cancel goes to the dashboard', () => {
    renderPage();
    fireEvent.click(screen.getByText(en.cancel));
    expect(useNavStore.getState().route).toBe('dashboard');
  });
});
