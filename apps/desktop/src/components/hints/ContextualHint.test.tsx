import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextualHint } from './ContextualHint';

const KEY = 'velmora:hint:welcome:dismissed';

function renderHint(props: Partial<Parameters<typeof ContextualHint>[0]> = {}) {
  return render(<ContextualHint id="welcome" title="İlk yedeğine başlayalım mı?" body="Gövde" {...props} />);
}

const shown = () => screen.queryByRole('complementary', { name: 'İlk yedeğine başlayalım mı?' }) !== null;

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('ContextualHint', () => {
  it.each([
    ['1', false],
    ['true', true],
    ['0', true],
    [null, true],
  ])('with the stored value %s it is shown: %s', (stored, visible) => {
    if (stored !== null) window.localStorage.setItem(KEY, stored);
    renderHint();
    expect(shown()).toBe(visible);
  });

  it('"Anladım" hides it for good, also for the next card', async () => {
    const first = renderHint();
    await userEvent.click(screen.getByRole('button', { name: 'Anladım' }));
    expect(shown()).toBe(false);
    expect(window.localStorage.getItem(KEY)).toBe('1');
    first.unmount();
    renderHint();
    expect(shown()).toBe(false);
  });

  it('"✕" hides it only while this card exists', async () => {
    const first = renderHint();
    await userEvent.click(screen.getByRole('button', { name: 'Kapat' }));
    expect(shown()).toBe(false);
    expect(window.localStorage.getItem(KEY)).toBeNull();
    first.unmount();
    renderHint();
    expect(shown()).toBe(true);
  });

  it('disappears when another window dismisses it, and ignores other keys', () => {
    renderHint();
    const fire = (key: string, newValue: string) =>
      act(() => {
        window.dispatchEvent(new StorageEvent('storage', { key, newValue }));
      });
    fire('velmora:hint:other:dismissed', '1');
    fire(KEY, '0');
    expect(shown()).toBe(true);
    fire(KEY, '1');
    expect(shown()).toBe(false);
  });

  it('shows the action only with both a label and a handler', async () => {
    const onAction = vi.fn();
    const { rerender } = renderHint({ actionLabel: 'Yardım Merkezi (F1)' });
    expect(screen.queryByRole('button', { name: /Yardım Merkezi/ })).toBeNull();
    rerender(<ContextualHint id="welcome" title="İlk yedeğine başlayalım mı?" body="Gövde" onAction={onAction} />);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Anladım', '✕']);
    rerender(
      <ContextualHint
        id="welcome"
        title="İlk yedeğine başlayalım mı?"
        body="Gövde"
        actionLabel="Yardım Merkezi (F1)"
        onAction={onAction}
      />,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Yardım Merkezi (F1) →' }));
    expect(onAction).toHaveBeenCalledTimes(1);
  });

  it('survives local storage that can be neither read nor written', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    renderHint();
    expect(shown()).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'Anladım' }));
    expect(shown()).toBe(false);
  });
});
