import { describe, expect, it } from 'vitest';
import type { TrendBucket } from './figures';
import { trendGeometry } from './trendGeometry';

const SLOT = 550 / 30;

function buckets(fill: Record<number, Omit<TrendBucket, 'day'>>): TrendBucket[] {
  return Array.from({ length: 30 }, (_, i) => ({ day: `d${i}`, count: 0, avgDur: 0, ...fill[i] }));
}

describe('trendGeometry', () => {
  it('scales bars to the busiest day and the line to the longest average', () => {
    const g = trendGeometry(buckets({ 0: { count: 2, avgDur: 300 }, 29: { count: 4, avgDur: 600 } }));
    expect(g.maxCount).toBe(4);
    expect(g.bars[0]).toMatchObject({ x: 41, y: 90, height: 70, width: SLOT - 2 });
    expect(g.bars[29]).toMatchObject({ x: 40 + 29 * SLOT + 1, y: 20, height: 140 });
    expect(g.bars[1]).toMatchObject({ y: 160, height: 0 });
    const points = g.line.split(' ');
    expect(points).toHaveLength(30);
    // x = 40 + i × slot + slot / 2 and y = 160 − 140 × avgDur / maxDur, rounded.
    expect([points[0], points[1], points[29]]).toEqual(['49,90', '68,160', '581,20']);
  });

  it('keeps a scale of at least 1 for an empty month', () => {
    const g = trendGeometry(buckets({}));
    expect(g.maxCount).toBe(1);
    expect(g.bars.every((b) => b.height === 0 && b.y === 160)).toBe(true);
    expect(new Set(g.line.split(' ').map((p) => p.split(',')[1]))).toEqual(new Set(['160']));
  });

  it.each([
    [{ count: 3, avgDur: 95 }, 'd0: 3 başarılı, ort. 2 dk'],
    [{ count: 1, avgDur: 29 }, 'd0: 1 başarılı, ort. 0 dk'],
    [{ count: 0, avgDur: 0 }, 'd0: 0 başarılı, ort. —'],
  ])('describes %j in its tooltip as %j', (fill, tooltip) => {
    expect(trendGeometry(buckets({ 0: fill })).bars[0]!.tooltip).toBe(tooltip);
  });
});
