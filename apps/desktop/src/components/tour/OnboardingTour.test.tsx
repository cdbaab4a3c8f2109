import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { OnboardingTour } from './OnboardingTour';
import { readCompleted, STORAGE_KEY, writeCompleted } from './tourStorage';
import { cardPosition } from './tourSteps';

vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn() }));

const ALL_TARGETS = ['wordmark', 'nav-jobs', 'nav-backup-new', 'nav-snapshots', 'help-toggle'];

/** `withField` adds a text field of the page, under the overlay. */
function renderTour(targets: string[] = ALL_TARGETS, withField = false) {
  const onClose = vi.fn();
  render(
    <I18nProvider store={createLocaleStore('en')}>
      {withField ? <input aria-label="Ara" /> : null}
      {targets.map((t) => (
        <button key={t} data-tour={t}>
          {t}
        </button>
      ))}
      <OnboardingTour open onClose={onClose} />
    </I18nProvider>,
  );
  return onClose;
}

const counter = () => screen.getByTestId('tour-counter').textContent;
const title = () => screen.getByRole('dialog').querySelector('h2')?.textContent;
const press = (key: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key });

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('tour flag', () => {
  it.each([
    ['1', true],
    ['true', false],
    ['', false],
    [null, false],
  ])('stored %j reads as completed: %s', (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(STORAGE_KEY, stored);
    expect(readCompleted()).toBe(expected);
  });

  it('counts an unreadable storage as not completed and ignores a failed write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readCompleted()).toBe(false);
    expect(() => writeCompleted()).not.toThrow();
  });
});

describe('OnboardingTour', () => {
  it('walks the five steps with Next and Back and completes on Finish', () => {
    const onClose = renderTour();
    expect(title()).toBe('Welcome to Velmora');
    expect(counter()).toBe('1 / 5');
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    expect(screen.getByRole('dialog')).toHaveFocus();

    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(title()).toBe('Backup Jobs');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(counter()).toBe('1 / 5');
    for (let i = 0; i < 4; i += 1) fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(counter()).toBe('5 / 5');
    expect(title()).toBe('Industry Tips Always Nearby');
    expect(screen.queryByRole('button', { name: 'Next' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Finish' }));
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('1');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Skip completes the tour from any step', () => {
    const onClose = renderTour();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    expect(readCompleted()).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape closes it for now without completing it', () => {
    const onClose = renderTour();
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(readCompleted()).toBe(false);
  });

  it('arrow keys and Enter move between steps but stop at both ends and never finish', () => {
    const onClose = renderTour();
    press('ArrowLeft');
    expect(counter()).toBe('1 / 5');
    for (const key of ['ArrowRight', 'Enter', 'ArrowRight', 'Enter', 'Enter', 'ArrowRight']) press(key);
    expect(counter()).toBe('5 / 5');
    expect(onClose).not.toHaveBeenCalled();
    expect(readCompleted()).toBe(false);
    press('ArrowLeft');
    expect(counter()).toBe('4 / 5');
    expect(screen.getByRole('dialog')).toHaveFocus();
  });

  it.each([
    { name: 'Enter on Skip is left to the button', key: 'Enter', on: () => screen.getByRole('button', { name: 'Skip' }) },
    { name: 'Enter on Next is left to the button', key: 'Enter', on: () => screen.getByRole('button', { name: 'Next' }) },
    { name: 'an arrow typed in a page field stays there', key: 'ArrowRight', on: () => screen.getByRole('textbox') },
    { name: 'Enter typed in a page field stays there', key: 'Enter', on: () => screen.getByRole('textbox') },
  ])('$name', ({ key, on }) => {
    const onClose = renderTour(ALL_TARGETS, true);
    const target = on();
    act(() => target.focus());
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    act(() => {
      target.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(false);
    expect(counter()).toBe('1 / 5');
    expect(onClose).not.toHaveBeenCalled();
  });

  // The tour is the layer on top of the page: Escape closes it wherever the focus is.
  it('Escape typed in a page field closes the tour, without completing it', () => {
    const onClose = renderTour(ALL_TARGETS, true);
    const field = screen.getByRole('textbox');
    act(() => field.focus());
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => {
      field.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(readCompleted()).toBe(false);
  });

  it('arrow keys on the card still move the tour while a page field exists', () => {
    renderTour(ALL_TARGETS, true);
    press('ArrowRight');
    expect(counter()).toBe('2 / 5');
  });

  it('passes over steps whose element is missing', () => {
    renderTour(['wordmark', 'nav-snapshots', 'help-toggle']);
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(counter()).toBe('4 / 5');
  });

  it('completes when the last step has no element', () => {
    const onClose = renderTour(['wordmark', 'nav-jobs', 'nav-backup-new', 'nav-snapshots']);
    for (let i = 0; i < 3; i += 1) fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(counter()).toBe('4 / 5');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(readCompleted()).toBe(true);
  });

  it('completes at once when none of the elements is there', () => {
    const onClose = renderTour([]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(readCompleted()).toBe(true);
  });
});

describe('cardPosition', () => {
  const viewport = { width: 1100, height: 700 };
  it.each([
    ['below a target with room under it', { top: 10, left: 500, width: 100, height: 30 }, { top: 52, left: 390 }],
    ['above a target whose bottom plus 200 reaches the bottom', { top: 480, left: 500, width: 100, height: 40 }, { top: 268, left: 390 }],
    ['12 px inside the left edge', { top: 10, left: 0, width: 40, height: 30 }, { top: 52, left: 12 }],
    ['12 px inside the right edge', { top: 10, left: 1060, width: 40, height: 30 }, { top: 52, left: 768 }],
  ])('%s', (_name, target, expected) => {
    expect(cardPosition(target, viewport)).toEqual(expected);
  });
});
