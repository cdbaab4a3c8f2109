import type { ReactNode } from 'react';

/** A page of one narrow column under its title and subtitle (forms, settings). */
export function NarrowPage({ title, subtitle, children }: { title: string; subtitle: string; children?: ReactNode }) {
  return (
    <section className="mx-auto flex max-w-3xl flex-col gap-5 p-6">
      <header>
        <h1 className="text-2xl font-semibold text-neutral-900">{title}</h1>
        <p className="mt-1 text-sm text-neutral-600">{subtitle}</p>
      </header>
      {children}
    </section>
  );
}
