import type { ReactNode } from 'react';
import { Wordmark } from '@velmora/ui';

/** The centred card of the set-up and unlock screens, with the wordmark on top. */
export function KeyCard({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-screen items-center justify-center bg-[var(--velmora-bg,#f6f7f9)] p-6">
      <div className="w-full max-w-md rounded-xl border border-neutral-200 bg-white p-8 shadow-sm">
        <div className="mb-6 flex justify-center">
          <Wordmark className="h-14" />
        </div>
        {children}
      </div>
    </div>
  );
}

/** An error line, announced to assistive technology as an alert. */
export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="mt-3 rounded-md bg-red-50 px-3 py-2 text-sm text-red-700">
      {text}
    </p>
  );
}

export const inputClass =
  'mt-1 block w-full rounded-md border border-neutral-300 px-3 py-2 text-sm text-neutral-900 focus:border-brand-500 disabled:bg-neutral-100';
export const buttonClass =
  'mt-5 w-full rounded-md bg-brand-600 px-4 py-2 text-sm font-medium text-white hover:bg-brand-700 disabled:cursor-not-allowed disabled:opacity-50';
export const secondaryButtonClass =
  'mt-3 w-full rounded-md border border-neutral-300 px-4 py-2 text-sm text-neutral-700 hover:bg-neutral-50 disabled:opacity-50';
