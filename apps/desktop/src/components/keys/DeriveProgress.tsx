/** Progress of the key derivation: a percentage, a hint and a thin bar. */
export function DeriveProgress({ text, hint, percent }: { text: string; hint: string; percent: number }) {
  return (
    <div aria-live="polite" className="mt-4">
      <p className="text-sm font-medium text-neutral-800">{text}</p>
      <p className="mt-1 text-xs text-neutral-500">{hint}</p>
      {/* No width transition: the derivation holds the main thread between its hand-backs, so an
          animated bar trails the percentage beside it. */}
      <div className="mt-2 h-1 w-full overflow-hidden rounded bg-neutral-200">
        <div data-testid="derive-bar" className="h-full bg-brand-600" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

/** Fraction 0..1 of the derivation as a whole percentage. */
export function toPercent(fraction: number): number {
  return Math.round(Math.min(1, Math.max(0, fraction)) * 100);
}
