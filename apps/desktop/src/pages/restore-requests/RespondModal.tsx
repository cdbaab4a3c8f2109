import { useState } from 'react';
import { useT } from '../../i18n';
import { checkNote, NOTE_MAX, type RespondMode } from './requestRows';

const NS = 'desktop.restoreRequests';

export interface RespondModalProps {
  mode: RespondMode;
  /** The answer (and, for an acceptance, the checks and folder choice before it) is running. */
  busy: boolean;
  /** The last answer's error, kept until the next confirm. */
  error: string | null;
  onConfirm: (notes: string | null) => void;
  onClose: () => void;
}

export function RespondModal({ mode, busy, error, onConfirm, onClose }: RespondModalProps) {
  const t = useT();
  const [note, setNote] = useState('');
  const sub = mode === 'accept' ? `${NS}.respondAccept` : `${NS}.respondReject`;
  const check = checkNote(mode, note);
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4" onClick={close}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="respond-title"
        data-testid="respond-modal"
        className="w-full max-w-lg rounded-lg bg-white p-5 shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id="respond-title" className="text-lg font-semibold text-neutral-900">
          {t(`${sub}.title`)}
        </h2>
        <p className="mt-2 text-sm text-neutral-600">{t(`${sub}.body`)}</p>
        <textarea
          name="notes"
          rows={4}
          maxLength={NOTE_MAX}
          value={note}
          placeholder={t(`${sub}.notesPlaceholder`)}
          onChange={(event) => setNote(event.target.value)}
          className="mt-3 w-full rounded-md border border-neutral-300 px-3 py-2 text-sm focus:border-brand-500 focus:outline-none"
        />
        {mode === 'reject' && check.showRequired ? (
          <p className="mt-1 text-sm text-red-700" data-testid="notes-required">
            {t(`${NS}.respondReject.notesRequired`)}
          </p>
        ) : null}
        {error !== null ? (
          <p className="mt-2 rounded-md bg-red-50 px-3 py-2 text-sm text-red-800" role="alert" data-testid="respond-error">
            {t(`${NS}.toast.error`, { message: error })}
          </p>
        ) : null}
        <div className="mt-4 flex justify-end gap-2">
          <button
            type="button"
            disabled={busy}
            onClick={onClose}
            className="rounded-md border border-neutral-200 px-3 py-1.5 text-sm font-medium text-neutral-700 hover:bg-neutral-100 disabled:opacity-50"
          >
            {t(`${NS}.actions.close`)}
          </button>
          <button
            type="button"
            data-testid="respond-confirm"
            disabled={busy || !check.valid}
            onClick={() => onConfirm(check.notes)}
            className={
              mode === 'accept'
                ? 'rounded-md bg-brand-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-brand-700 disabled:opacity-50'
                : 'rounded-md bg-red-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-red-700 disabled:opacity-50'
            }
          >
            {t(`${sub}.confirm`)}
          </button>
        </div>
      </div>
    </div>
  );
}
