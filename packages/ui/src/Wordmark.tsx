export type WordmarkSize = 'sm' | 'md' | 'lg' | 'xl' | '2xl';
export type WordmarkVariant = 'light' | 'dark';

export interface WordmarkProps {
  /** Every variant shows the same (light) artwork. */
  variant?: WordmarkVariant;
  size?: WordmarkSize;
  className?: string;
  symbolOnly?: boolean;
  ariaLabel?: string;
  /** Cache-busting number appended as "v=<n>" when above 0. */
  version?: number;
}

export const WORDMARK_SRC = '/wordmark-light.png';
export const WORDMARK_SRC_2X = '/wordmark-light@2x.png';
export const LOGO_SYMBOL_SRC = '/logo-symbol.png';

const HEIGHT_CLASS: Record<WordmarkSize, string> = {
  sm: 'h-7',
  md: 'h-10',
  lg: 'h-12',
  xl: 'h-14',
  '2xl': 'h-16',
};

const SYMBOL_WIDTH_CLASS: Record<WordmarkSize, string> = {
  sm: 'w-7',
  md: 'w-10',
  lg: 'w-12',
  xl: 'w-14',
  '2xl': 'w-16',
};

export function withVersion(src: string, version?: number): string {
  if (version === undefined || !(version > 0)) return src;
  return `${src}${src.includes('?') ? '&' : '?'}v=${version}`;
}

export function Wordmark({
  size = 'md',
  className,
  symbolOnly = false,
  ariaLabel = 'Velmora',
  version,
}: WordmarkProps) {
  if (symbolOnly) {
    const classes = [HEIGHT_CLASS[size], SYMBOL_WIDTH_CLASS[size], 'select-none', className].filter(Boolean).join(' ');
    return (
      <img
        src={withVersion(LOGO_SYMBOL_SRC, version)}
        alt={ariaLabel}
        className={classes}
        draggable={false}
      />
    );
  }
  const classes = [HEIGHT_CLASS[size], 'w-auto', 'select-none', className].filter(Boolean).join(' ');
  const src = withVersion(WORDMARK_SRC, version);
  return (
    <img
      src={src}
      srcSet={`${src} 1x, ${withVersion(WORDMARK_SRC_2X, version)} 2x`}
      alt={ariaLabel}
      className={classes}
      draggable={false}
    />
  );
}
