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
export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { Input, type InputProps } from './Input';
export { Select, SelectGroup, SelectItem, type SelectProps } from './Select';
export { SegmentedControl, type SegmentedControlProps, type SegmentedOption } from './SegmentedControl';
export { Stepper, stepState, type StepperProps, type StepState } from './Stepper';
