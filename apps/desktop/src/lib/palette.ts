// Outcome colours as exact values. The style framework's own amber, red and emerald shades
// render noticeably different (amber 400 comes out near #ffb900, red 500 near #fb2c36), so the
// places that colour a run's outcome use these instead of its classes.

/** Success: emerald 500. */
export const OK_COLOUR = '#10b981';
/** Warning: amber 400. */
export const WARN_COLOUR = '#fbbf24';
/** Failure: red 500. */
export const FAIL_COLOUR = '#ef4444';
/** Neither: neutral 400 (the same value as the theme's). */
export const NEUTRAL_400 = '#a3a3a3';
