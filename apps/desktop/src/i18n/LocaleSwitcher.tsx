import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { cn } from '@velmora/ui';
import { LAYER, useEscapeLayer } from '../lib/escapeLayers';
import { useLocale, useT } from './I18nProvider';
import { DESKTOP_LOCALES, type DesktopLocale } from './locale';

/**
 * The header's language choice: a button that opens a list box. From the keyboard the list
 * takes the focus on the current language; the arrows, Home and End move it, Enter or Space
 * choose, Escape closes and gives the focus back to the button.
 */
export function LocaleSwitcher() {
  const t = useT();
  const { locale, setLocale } = useLocale();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const optionRefs = useRef<(HTMLLIElement | null)[]>([]);
  const listId = useId();
  const label = t('desktop.locale.label');
  const last = DESKTOP_LOCALES.length - 1;

  const openList = () => {
    setActive(Math.max(0, DESKTOP_LOCALES.indexOf(locale)));
    setOpen(true);
  };

  const close = (focusButton: boolean) => {
    setOpen(false);
    if (focusButton) buttonRef.current?.focus();
  };

  const choose = (code: DesktopLocale) => {
    if (code !== locale) void setLocale(code);
    close(true);
  };

  // Roving focus: the active option is the one focused and the only one in the tab order.
  useEffect(() => {
    if (open) optionRefs.current[active]?.focus();
  }, [open, active]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open]);

  useEscapeLayer(open, LAYER.popup, () => close(rootRef.current?.contains(document.activeElement) ?? false));

  const onButtonKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openList();
    }
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        setActive((i) => Math.min(i + 1, last));
        break;
      case 'ArrowUp':
        event.preventDefault();
        setActive((i) => Math.max(i - 1, 0));
        break;
      case 'Home':
        event.preventDefault();
        setActive(0);
        break;
      case 'End':
        event.preventDefault();
        setActive(last);
        break;
      case 'Enter':
      case ' ':
        event.preventDefault();
        choose(DESKTOP_LOCALES[active]!);
        break;
      case 'Tab':
        // The focus goes on from the button, as if the list had never been open.
        close(true);
        break;
    }
  };

  return (
    <div ref={rootRef} className="relative">
      <button
        ref={buttonRef}
        type="button"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        data-testid="locale-switcher"
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onButtonKeyDown}
        className="rounded-md border border-neutral-200 px-2 py-1 text-xs font-semibold uppercase text-neutral-700 hover:bg-neutral-100"
      >
        {locale}
      </button>
      {open && (
        <ul
          id={listId}
          role="listbox"
          aria-label={label}
          onKeyDown={onListKeyDown}
          className="absolute right-0 z-20 mt-1 min-w-36 rounded-md border border-neutral-200 bg-white py-1 text-sm shadow-lg"
        >
          {DESKTOP_LOCALES.map((code, index) => {
            const selected = code === locale;
            return (
              <li
                key={code}
                ref={(el) => {
                  optionRefs.current[index] = el;
                }}
                role="option"
                aria-selected={selected}
                tabIndex={index === active ? 0 : -1}
                data-locale={code}
                onClick={() => choose(code)}
                // The focus ring is drawn on any focus, not only the engine's keyboard focus:
                // the list moves the focus by script, which the web view does not always mark.
                className={cn(
                  'flex cursor-pointer items-center justify-between gap-3 px-3 py-1.5 hover:bg-neutral-100 focus:outline-2 focus:-outline-offset-2 focus:outline-brand-500',
                  selected && 'bg-brand-50 font-semibold text-brand-800',
                )}
              >
                <span>{t(`desktop.locale.${code}`)}</span>
                {/* Neutral 500 reads at only 4.43 : 1 on the selected row's brand 50. */}
                <span className={cn('text-xs uppercase', selected ? 'text-brand-700' : 'text-neutral-500')}>{code}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
