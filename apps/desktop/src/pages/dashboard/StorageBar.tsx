import { formatBytes } from '../jobs/presentation';
import type { TypeTotal } from './figures';

/** Segment colours by job type; accounting programs share the pink family. */
export const SEGMENT_COLOUR: Readonly<Record<string, string>> = {
  logo: '#be185d',
  mikro: '#db2777',
  eta: '#ec4899',
  netsis: '#f472b6',
  database: '#1d4ed8',
  folder: '#d97706',
  pst: '#4f46e5',
  imap: '#059669',
  system: '#737373',
  vm: '#7c3aed',
  disk_image: '#8b5cf6',
};
const OTHER_COLOUR = '#a3a3a3';

export function segmentColour(type: string): string {
  return Object.hasOwn(SEGMENT_COLOUR, type) ? SEGMENT_COLOUR[type]! : OTHER_COLOUR;
}

const WHITE = '#ffffff';
const DARK = '#0a0a0a';

/** Relative luminance of a "#rrggbb" colour, as contrast ratios are computed. */
function luminance(hex: string): number {
  const channel = (offset: number) => {
    const v = Number.parseInt(hex.slice(offset, offset + 2), 16) / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** White on the darker segments, near-black on the lighter ones: whichever reads at 4.5 : 1. */
export function labelColour(background: string): string {
  return contrastRatio(WHITE, background) >= 4.5 ? WHITE : DARK;
}

/** One rounded bar split by each type's share of the stored bytes; nothing when all are 0. */
export function StorageBar({ totals }: { totals: readonly TypeTotal[] }) {
  if (!totals.some((t) => t.share > 0)) return null;
  return (
    <div className="flex h-6 w-full overflow-hidden rounded-full bg-neutral-100" data-testid="storage-bar">
      {totals.map((t) => (
        <div
          key={t.type}
          data-type={t.type}
          title={`${t.type}: ${formatBytes(t.bytes)}`}
          className="flex items-center justify-center overflow-hidden text-[11px] font-medium whitespace-nowrap"
          style={{ width: `${t.share.toFixed(2)}%`, backgroundColor: segmentColour(t.type), color: labelColour(segmentColour(t.type)) }}
        >
          {t.share >= 8 ? t.type : null}
        </div>
      ))}
    </div>
  );
}
