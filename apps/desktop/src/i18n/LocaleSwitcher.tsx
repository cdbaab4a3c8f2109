import { useEffect, useId, useRef, useState } from 'react';
import { cn } from '@velmora/ui';
import { useLocale, useT } from './I18nProvider';
import { DESKTOP_LOCALES } from './locale';

export function LocaleSwitcher() {
  const t = useT();
  const { locale, setLocale } = useLocale();
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const label = t('desktop.locale.label');

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  return (
    <div ref={rootRef} className="relative">
      <button
        type="button"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        data-testid="locale-switcher"
        onClick={() => setOpen((o) => !o)}
        className="rounded-md border border-neutral-200 px-2 py-1 text-xs font-semibold uppercase text-neutral-700 hover:bg-neutral-100"
      >
        {locale}
      </button>
      {open && (
        <ul
          id={listId}
          role="listbox"
          aria-label={label}
          className="absolute right-0 z-20 mt-1 min-w-36 rounded-md border border-neutral-200 bg-white py-1 text-sm shadow-lg"
        >
          {DESKTOP_LOCALES.map((code) => {
            const selected = code === locale;
            return (
              <li
                key={code}
                role="option"
                aria-selected={selected}
                data-locale={code}
                onClick={() => {
                  if (!selected) void setLocale(code);
                  setOpen(false);
                }}
                className={cn(
                  'flex cursor-pointer items-center justify-between gap-3 px-3 py-1.5 hover:bg-neutral-100',
                  selected && 'bg-brand-50 font-semibold text-brand-800',
                )}
              >
                <span>{t(`desktop.locale.${code}`)}</span>
                <span className="text-xs uppercase text-neutral-500">{code}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
