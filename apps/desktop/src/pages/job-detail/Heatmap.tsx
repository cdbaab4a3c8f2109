import { useLayoutEffect, useRef } from 'react';
import { useT } from '../../i18n';
import { heatColour, heatTooltip, type HeatDay, type HeatLevel } from './jobFigures';

const SCALE: readonly HeatLevel[] = [0, 1, 2, 3, 4];

/** A year of days, seven to a column, oldest at the top left; no alignment to weekdays. */
export function Heatmap({ days }: { days: readonly HeatDay[] }) {
  const t = useT();
  const scroller = useRef<HTMLDivElement>(null);
  // On a narrow window the grid scrolls sideways; the latest days are the ones to see first.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollLeft = el.scrollWidth;
  }, [days]);
  const successDays = days.filter((d) => typeof d.level === 'number' && d.level > 0).length;
  const warnDays = days.filter((d) => d.level === 'warn').length;
  const failDays = days.filter((d) => d.level === 'fail').length;

  return (
    <section className="rounded-lg border border-neutral-200 bg-white p-4" data-testid="job-heatmap">
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <h2 className="text-sm font-semibold text-neutral-900">{t('desktop.jobs.detail.heatmapTitle')}</h2>
        <span className="text-xs text-neutral-500">koyu = başarılı · sarı = uyarı · kırmızı = hata</span>
      </div>
      {/* The room below the grid is for the sideways scrollbar: the web view draws it over the
          content, where it would cover the bottom row. */}
      <div ref={scroller} className="mt-3 overflow-x-auto pb-4" data-testid="heatmap-scroller">
        <div
          className="grid min-w-[760px] grid-flow-col gap-[3px]"
          style={{ gridTemplateRows: 'repeat(7, 12px)', gridAutoColumns: '12px' }}
        >
          {days.map((day) => (
            <div
              key={day.date}
              data-date={day.date}
              data-level={String(day.level)}
              title={heatTooltip(day)}
              className="h-3 w-3 rounded-[2px]"
              style={{ backgroundColor: heatColour(day.level) }}
            />
          ))}
        </div>
      </div>
      <div className="mt-3 flex flex-wrap items-center justify-between gap-2 text-xs text-neutral-500">
        <span data-testid="heatmap-counts">
          {successDays} gün başarılı · {warnDays} uyarı · {failDays} hata (son 365 gün)
        </span>
        <span className="flex items-center gap-1" aria-hidden="true">
          Az
          {SCALE.map((level) => (
            <span key={level} className="inline-block h-3 w-3 rounded-[2px]" style={{ backgroundColor: heatColour(level) }} />
          ))}
          Çok
        </span>
      </div>
    </section>
  );
}
