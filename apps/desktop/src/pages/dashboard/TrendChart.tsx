import { useMemo } from 'react';
import type { TrendBucket } from './figures';
import { BASELINE, LEFT, TOP, trendGeometry, VIEW_HEIGHT, VIEW_WIDTH } from './trendGeometry';

const BRAND_500 = '#2d97cc';
const ORANGE_500 = '#f97316';

/** Daily successful backups (bars) and their average duration (line) over 30 days. */
export function TrendChart({ buckets }: { buckets: readonly TrendBucket[] }) {
  const geometry = useMemo(() => trendGeometry(buckets), [buckets]);
  return (
    <div>
      {/* Stretched to the card without keeping proportions: the width varies, the height does not. */}
      <svg
        viewBox={`0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}`}
        preserveAspectRatio="none"
        width="100%"
        height={176}
        role="img"
        aria-label="Günlük başarılı yedek + ortalama süre"
        data-testid="trend-chart"
        className="block text-neutral-500"
      >
        <line x1={LEFT} y1={TOP} x2={LEFT} y2={BASELINE} stroke="currentColor" strokeOpacity={0.1} />
        <text x={35} y={25} textAnchor="end" fontSize={10} fill="currentColor">
          {geometry.maxCount}
        </text>
        <text x={35} y={162} textAnchor="end" fontSize={10} fill="currentColor">
          0
        </text>
        {geometry.bars.map((bar) => (
          <rect key={bar.x} x={bar.x} y={bar.y} width={bar.width} height={bar.height} fill={BRAND_500} fillOpacity={0.85}>
            <title>{bar.tooltip}</title>
          </rect>
        ))}
        <polyline points={geometry.line} fill="none" stroke={ORANGE_500} strokeWidth={2} />
      </svg>
      <div className="mt-2 flex flex-wrap gap-4 text-xs text-neutral-600">
        <span className="inline-flex items-center gap-1.5">
          <span aria-hidden="true" className="h-2.5 w-2.5 rounded-sm bg-brand-500" />
          Başarılı yedek sayısı
        </span>
        <span className="inline-flex items-center gap-1.5">
          <span aria-hidden="true" className="h-0.5 w-4 bg-orange-500" />
          Ort. süre (dk)
        </span>
      </div>
    </div>
  );
}
