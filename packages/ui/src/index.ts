export { cn, type ClassValue } from './cn';
export { Badge, BADGE_VARIANT_STYLES, type BadgeProps, type BadgeVariant } from './Badge';
export {
  Wordmark,
  withVersion,
  WORDMARK_SRC,
  WORDMARK_SRC_2X,
  LOGO_SYMBOL_SRC,
  type WordmarkProps,
  type WordmarkSize,
  type WordmarkVariant,
} from './Wordmark';
export { useDensity, resolveDensity, DensityContext, type Density, type DensityContextValue } from './density';
export {
  useSavedView,
  parseEnvelope,
  serializeEnvelope,
  newestFirst,
  ENVELOPE_VERSION,
  type SavedView,
  type SavedViewStorage,
  type UseSavedViewOptions,
  type UseSavedViewResult,
} from './useSavedView';
