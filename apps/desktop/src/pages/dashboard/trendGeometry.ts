// Coordinates of the 30-day trend in a 600 × 180 drawing space: bars for the daily successes,
// a line for their average duration, each scaled to its own maximum.
import type { TrendBucket } from './figures';

export const VIEW_WIDTH = 600;
export const VIEW_HEIGHT = 180;
export const LEFT = 40;
export const RIGHT = 10;
export const TOP = 20;
export const BASELINE = 160;
export const PLOT_HEIGHT = BASELINE - TOP;

export interface TrendBar {
  x: number;
  y: number;
  width: number;
  height: number;
  tooltip: string;
}

export interface TrendGeometry {
  maxCount: number;
  bars: TrendBar[];
  /** Points of the duration line, "x,y x,y …", whole numbers. */
  line: string;
}

function tooltip(bucket: TrendBucket): string {
  const average = bucket.avgDur === 0 ? '—' : `${Math.round(bucket.avgDur / 60)} dk`;
  return `${bucket.day}: ${bucket.count} başarılı, ort. ${average}`;
}

export function trendGeometry(buckets: readonly TrendBucket[]): TrendGeometry {
  const slot = (VIEW_WIDTH - LEFT - RIGHT) / buckets.length;
  const maxCount = Math.max(1, ...buckets.map((b) => b.count));
  const maxDur = Math.max(1, ...buckets.map((b) => b.avgDur));
  const bars = buckets.map((bucket, i) => {
    const height = (PLOT_HEIGHT * bucket.count) / maxCount;
    return {
      x: LEFT + i * slot + 1,
      y: BASELINE - height,
      width: Math.max(2, slot - 2),
      height,
      tooltip: tooltip(bucket),
    };
  });
  const line = buckets
    .map((bucket, i) => {
      const x = Math.round(LEFT + i * slot + slot / 2);
      const y = Math.round(BASELINE - (PLOT_HEIGHT * bucket.avgDur) / maxDur);
      return `${x},${y}`;
    })
    .join(' ');
  return { maxCount, bars, line };
}
