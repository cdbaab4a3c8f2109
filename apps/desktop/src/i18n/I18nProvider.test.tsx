import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IPC_GLOBAL } from '../lib/env';
import { I18nContext, I18nProvider, useLocale, useT } from './I18nProvider';
import { LocaleSwitcher } from './LocaleSwitcher';
import { createLocaleStore } from './localeStore';
import { useContext } from 'react';

const kv = vi.hoisted(() => ({
  get: vi.fn<(key: string) => Promise<unknown>>(),
  set: vi.fn<(key: string, value: unknown) => Promise<void>>(),
  delete: vi.fn(),
}));
vi.mock('../lib/desktopShell', () => ({ openStore: vi.fn(async () => kv) }));

function NavLabel() {
  const t = useT();
  const { locale } = useLocale();
  return (
    <p data-testid="label">
      {locale}:{t('desktop.nav.dashboard')}
    </p>
  );
}

beforeEach(() => {
  vi.clearAllMocks();
  kv.set.mockResolvedValue(undefined);
  window.localStorage.clear();
  (window as unknown as Record<string, unknown>)[IPC_GLOBAL] = {};
});
afterEach(() => {
  cleanup();
  delete (window as unknown as Record<string, unknown>)[IPC_GLOBAL];
});

describe('I18nProvider', () => {
  it('falls back to Turkish outside a provider', () => {
    function Probe() {
      const { locale, messages } = useContext(I18nContext);
      return <p>{`${locale}:${messages.desktop.nav.settings}`}</p>;
    }
    render(<Probe />);
    expect(screen.getByText('tr:Ayarlar')).toBeInTheDocument();
  });

  it('paints the initial language, then takes the stored one and sets <html lang>', async () => {
    kv.get.mockResolvedValue('tr');
    const store = createLocaleStore('en');
    render(
      <I18nProvider store={store}>
        <NavLabel />
      </I18nProvider>,
    );
    expect(screen.getByTestId('label')).toHaveTextContent('en:Dashboard');
    await waitFor(() => expect(screen.getByTestId('label')).toHaveTextContent('tr:Panel'));
    expect(document.documentElement.lang).toBe('tr');
  });

  it('reads the store only at mount, so a later failed write cannot revert the choice', async () => {
    kv.get.mockResolvedValue(undefined);
    kv.set.mockRejectedValue(new Error('disk full'));
    const store = createLocaleStore('tr');
    render(
      <I18nProvider store={store}>
        <NavLabel />
        <LocaleSwitcher />
      </I18nProvider>,
    );
    await waitFor(() => expect(kv.get).toHaveBeenCalledTimes(1));
    kv.get.mockResolvedValue('tr');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Dil' }));
    await user.click(screen.getByRole('option', { name: /English/ }));
    await act(async () => {});
    expect(screen.getByTestId('label')).toHaveTextContent('en:Dashboard');
    expect(document.documentElement.lang).toBe('en');
    expect(kv.get).toHaveBeenCalledTimes(1);
  });
});

describe('LocaleSwitcher', () => {
  function renderSwitcher() {
    kv.get.mockResolvedValue(undefined);
    const store = createLocaleStore('tr');
    render(
      <I18nProvider store={store}>
        <p>outside</p>
        <LocaleSwitcher />
      </I18nProvider>,
    );
    return { store, user: userEvent.setup() };
  }

  it('lists the languages in order with the current one selected', async () => {
    const { user } = renderSwitcher();
    const button = screen.getByRole('button', { name: 'Dil' });
    expect(button).toHaveTextContent('tr');
    expect(button).toHaveAttribute('aria-haspopup', 'listbox');
    expect(button).toHaveAttribute('aria-expanded', 'false');
    await user.click(button);
    expect(button).toHaveAttribute('aria-expanded', 'true');
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['Türkçetr', 'Englishen']);
    expect(options[0]).toHaveAttribute('aria-selected', 'true');
    expect(options[1]).toHaveAttribute('aria-selected', 'false');
    expect(screen.getByRole('listbox', { name: 'Dil' })).toBeInTheDocument();
  });

  it('closes without writing when the current language is chosen', async () => {
    const { user } = renderSwitcher();
    await user.click(screen.getByRole('button', { name: 'Dil' }));
    await user.click(screen.getByRole('option', { name: /Türkçe/ }));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(kv.set).not.toHaveBeenCalled();
  });

  it.each([
    ['Enter opens on the current language, ArrowDown and Enter choose the next', '{Enter}{ArrowDown}{Enter}', 'en'],
    ['ArrowDown opens, Space chooses', '{ArrowDown}{ArrowDown}[Space]', 'en'],
    ['the arrows stop at the ends of the list', '{Enter}{ArrowDown}{ArrowDown}{ArrowUp}{ArrowUp}{Enter}', 'tr'],
    ['End and Home jump to the last and the first option', '{Enter}{End}{Home}{End}[Space]', 'en'],
    ['Escape closes without a choice', '{Enter}{ArrowDown}{Escape}', 'tr'],
  ])('from the keyboard: %s', async (_name, keys, chosen) => {
    const { store, user } = renderSwitcher();
    const button = screen.getByRole('button', { name: 'Dil' });
    await user.tab();
    expect(button).toHaveFocus();
    await user.keyboard(keys);
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(button).toHaveFocus();
    expect(store.getState().locale).toBe(chosen);
    expect(kv.set).toHaveBeenCalledTimes(chosen === 'tr' ? 0 : 1);
  });

  it('moves a single tab stop through the open list and leaves it with Tab', async () => {
    const { user } = renderSwitcher();
    await user.tab();
    await user.keyboard('{Enter}');
    const [trOption, enOption] = screen.getAllByRole('option');
    expect(trOption).toHaveFocus();
    expect([trOption!.tabIndex, enOption!.tabIndex]).toEqual([0, -1]);
    await user.keyboard('{ArrowDown}');
    expect(enOption).toHaveFocus();
    expect([trOption!.tabIndex, enOption!.tabIndex]).toEqual([-1, 0]);
    // The current language stays the selected one until another is chosen.
    expect(trOption).toHaveAttribute('aria-selected', 'true');
    await user.tab();
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(kv.set).not.toHaveBeenCalled();
  });

  it.each([
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    ['a press outside', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByText('outside'))],
  ])('closes on %s', async (_name, act) => {
    const { user } = renderSwitcher();
    await user.click(screen.getByRole('button', { name: 'Dil' }));
    expect(screen.getByRole('listbox')).toBeInTheDocument();
    await act(user);
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });
});
