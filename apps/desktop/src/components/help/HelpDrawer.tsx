import { useT } from '../../i18n';

export interface HelpDrawerProps {
  open: boolean;
  onClose: () => void;
}

/** Minimal help panel until the help center is built. */
export function HelpDrawer({ open, onClose }: HelpDrawerProps) {
  const t = useT();
  if (!open) return null;
  return (
    <aside
      role="dialog"
      aria-label={t('desktop.help.drawerTitle')}
      data-testid="help-drawer"
      className="fixed inset-y-0 right-0 z-30 w-96 max-w-full border-l border-neutral-200 bg-white p-6 shadow-xl"
    >
      <div className="flex items-center justify-between">
        <h2 className="text-lg font-semibold">{t('desktop.help.drawerTitle')}</h2>
        <button type="button" onClick={onClose} className="rounded-md px-2 py-1 text-sm hover:bg-neutral-100">
          {t('desktop.help.close')}
        </button>
      </div>
      <p className="mt-1 text-sm text-neutral-500">{t('desktop.help.drawerSubtitle', { shortcut: 'F1' })}</p>
    </aside>
  );
}
