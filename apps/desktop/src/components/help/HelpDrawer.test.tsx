import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { HELP_SITE_BASE } from '../../help/catalog';
import { useNavStore, type Route } from '../../store/nav';
import { HelpDrawer } from './HelpDrawer';

vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn() }));

// The drawer as the chrome holds it: mounted all the time, opened and closed from outside.
function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen((o) => !o)}>toggle</button>
      <HelpDrawer open={open} onClose={() => setOpen(false)} />
    </>
  );
}

function renderDrawer(route: Route = 'jobs', locale: 'tr' | 'en' = 'tr') {
  useNavStore.getState().navigate(route);
  render(
    <I18nProvider store={createLocaleStore(locale)}>
      <Harness />
    </I18nProvider>,
  );
}

const drawer = () => screen.queryByRole('dialog');
const search = () => screen.getByRole('searchbox');
const titles = (container: HTMLElement | null) =>
  container ? [...container.querySelectorAll('[data-article]')].map((el) => el.getAttribute('data-article')) : [];

beforeEach(() => {
  useNavStore.getState().navigate('dashboard');
});

describe('HelpDrawer list', () => {
  it('features the articles of the current page above all articles', () => {
    renderDrawer('jobs');
    expect(screen.getByText('Yardım Merkezi')).toBeInTheDocument();
    expect(screen.getByText('F1 ile her zaman açabilirsiniz')).toBeInTheDocument();
    const featured = screen.getByTestId('help-featured');
    expect(within(featured).getByText('Bu Sayfada İşine Yarar')).toBeInTheDocument();
    expect(titles(featured)).toEqual(['ilk-yedek', 'logo-mikro-eta', 'kopia-hatasi']);
    expect(titles(screen.getByTestId('help-results'))).toHaveLength(12);
  });

  it('has no featured section on a page without related articles', () => {
    renderDrawer('restore-requests');
    expect(screen.queryByTestId('help-featured')).toBeNull();
  });

  it('hides the featured section for any search text, blanks included, and for a category', () => {
    renderDrawer('jobs');
    fireEvent.change(search(), { target: { value: '  ' } });
    expect(screen.queryByTestId('help-featured')).toBeNull();
    expect(titles(screen.getByTestId('help-results'))).toHaveLength(12);
    fireEvent.change(search(), { target: { value: '' } });
    expect(screen.getByTestId('help-featured')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '📊 Mali Müşavir' }));
    expect(screen.queryByTestId('help-featured')).toBeNull();
    expect(titles(screen.getByTestId('help-results'))).toEqual(['logo-mikro-eta', 'beyanname-yedek']);
  });

  it('searches within the active category and says when nothing matches', () => {
    renderDrawer('dashboard');
    const chips = screen.getAllByRole('button').filter((b) => b.hasAttribute('data-category'));
    expect(chips.map((c) => c.textContent)).toEqual([
      'Tümü',
      '🚀 Başlangıç',
      '💾 Yedek Görevleri',
      '🔒 Güvenlik & KVKK',
      '📊 Mali Müşavir',
      '🛠️ Sorun Giderme',
      '❓ SSS',
    ]);
    expect(chips.map((c) => c.getAttribute('aria-pressed'))).toEqual(['true', ...Array(6).fill('false')]);
    fireEvent.change(search(), { target: { value: 'MASTER parola' } });
    expect(titles(screen.getByTestId('help-results'))).toEqual([
      'master-parola',
      'kvkk-uyumu',
      'parola-unutuldu',
      'devir-paketi',
      'destek',
    ]);
    fireEvent.click(screen.getByRole('button', { name: '🛠️ Sorun Giderme' }));
    expect(titles(screen.getByTestId('help-results'))).toEqual(['parola-unutuldu']);
    fireEvent.click(screen.getByRole('button', { name: '🚀 Başlangıç' }));
    expect(screen.queryByTestId('help-results')).toBeNull();
    expect(screen.getByText('Eşleşen makale yok. Farklı kelimeler deneyin ya da "Tümü" sekmesine geçin.')).toBeInTheDocument();
  });

  it('speaks English with the English catalogue', () => {
    renderDrawer('job-detail', 'en');
    expect(screen.getByText('Help Center')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '🔒 Security & Privacy' })).toBeInTheDocument();
    expect(within(screen.getByTestId('help-featured')).getByText('I got an error while backing up — how to fix it?')).toBeInTheDocument();
  });

  it('links the footer to the help site in a new window', () => {
    renderDrawer();
    const link = screen.getByRole('link', { name: `${new URL(HELP_SITE_BASE).host} →` });
    expect(link).toHaveAttribute('href', HELP_SITE_BASE);
    expect(link).toHaveAttribute('target', '_blank');
  });
});

describe('HelpDrawer article', () => {
  it('shows the article with its full-article link and goes back to the list', () => {
    renderDrawer('job-detail', 'en');
    fireEvent.click(within(screen.getByTestId('help-featured')).getByRole('button', { name: /I got an error/ }));
    const article = screen.getByTestId('help-article');
    expect(within(article).getByRole('heading')).toHaveTextContent('I got an error while backing up — how to fix it?');
    expect(article.querySelectorAll('p')).toHaveLength(4);
    const more = within(article).getByRole('link', { name: 'Read more (new tab) →' });
    expect(more).toHaveAttribute('href', `${HELP_SITE_BASE}/sss/`);
    expect(more).toHaveAttribute('target', '_blank');
    expect(screen.queryByRole('searchbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(search()).toBeInTheDocument();
  });

  it('reopens on the list with the earlier search text after closing on an article', () => {
    renderDrawer('dashboard');
    fireEvent.change(search(), { target: { value: 'kısayol' } });
    fireEvent.click(within(screen.getByTestId('help-results')).getByRole('button', { name: /Klavye kısayolları/ }));
    expect(screen.getByTestId('help-article')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'toggle' }));
    expect(drawer()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'toggle' }));
    expect(screen.queryByTestId('help-article')).toBeNull();
    expect(search()).toHaveValue('kısayol');
  });
});

describe('HelpDrawer keys and closing', () => {
  it('focuses the search field once shown', async () => {
    renderDrawer();
    await waitFor(() => expect(search()).toHaveFocus());
  });

  it('Ctrl+F and Cmd+F focus the search field and select its text', async () => {
    renderDrawer();
    fireEvent.change(search(), { target: { value: 'yedek' } });
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      act(() => screen.getByRole('button', { name: 'toggle' }).focus());
      const event = new KeyboardEvent('keydown', { key: 'f', bubbles: true, cancelable: true, ...modifier });
      act(() => {
        document.body.dispatchEvent(event);
      });
      expect(event.defaultPrevented).toBe(true);
      await waitFor(() => expect(search()).toHaveFocus());
      const field = search() as HTMLInputElement;
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
    }
  });

  it('selects the kept search text only for Ctrl+F, not on a later opening', async () => {
    renderDrawer();
    fireEvent.change(search(), { target: { value: 'yedek' } });
    act(() => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true }));
    });
    await waitFor(() => expect((search() as HTMLInputElement).selectionStart).toBe(0));
    const toggle = () => fireEvent.click(screen.getByRole('button', { name: 'toggle' }));
    toggle();
    toggle();
    await waitFor(() => expect(search()).toHaveFocus());
    // Past the frame on which the drawer focuses the field a second time.
    await act(() => new Promise<void>((resolve) => window.requestAnimationFrame(() => resolve())));
    const field = search() as HTMLInputElement;
    expect(field).toHaveValue('yedek');
    expect([field.selectionStart, field.selectionEnd]).toEqual([5, 5]);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Kapat' }))],
    ['the backdrop', () => fireEvent.click(screen.getByTestId('help-backdrop'))],
  ])('closes with %s', (_name, close) => {
    renderDrawer();
    close();
    expect(drawer()).toBeNull();
  });
});
