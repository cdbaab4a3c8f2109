import { useT } from '../../i18n';

/** A plain screen with the page's title, shown until the page itself is built. */
export function PlaceholderPage({ titleKey }: { titleKey: string }) {
  const t = useT();
  return (
    <section className="p-6">
      <h1 className="text-2xl font-semibold text-neutral-900">{t(titleKey)}</h1>
    </section>
  );
}
