import { describe, expect, it } from 'vitest';
import { contrastRatio, labelColour, SEGMENT_COLOUR, segmentColour } from './StorageBar';

describe('storage bar labels', () => {
  it.each([
    ['#a3a3a3', '#ffffff', 2.52],
    ['#d97706', '#ffffff', 3.19],
    ['#737373', '#ffffff', 4.74],
    ['#000000', '#ffffff', 21],
    // The dashboard's alarm separator on the banner's amber 50: amber 500 was too light,
    // amber 700 (as the style framework renders it) reads.
    ['#f59e0b', '#fffbeb', 2.07],
    ['#bb4d00', '#fffbeb', 4.85],
    // The code of the selected language (brand 50 row, neutral 100 while hovered).
    ['#737373', '#eef9ff', 4.43],
    ['#1a6087', '#eef9ff', 6.4],
    ['#1a6087', '#f5f5f5', 6.28],
  ])('contrast of %s on %s is %s : 1', (a, b, want) => {
    expect(contrastRatio(a, b)).toBeCloseTo(want, 2);
  });

  it.each([...Object.keys(SEGMENT_COLOUR), 'unknown-type'])('the %s label reads at 4.5 : 1 or more', (type) => {
    const background = segmentColour(type);
    expect(contrastRatio(labelColour(background), background)).toBeGreaterThanOrEqual(4.5);
  });

  it('keeps white on the dark segments', () => {
    expect(labelColour(SEGMENT_COLOUR.database!)).toBe('#ffffff');
    expect(labelColour(SEGMENT_COLOUR.folder!)).toBe('#0a0a0a');
  });
});
