import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { useT } from '../../i18n';
import { LAYER, useEscapeLayer } from '../../lib/escapeLayers';
import { isTypingTarget } from '../layout/helpShortcut';
import { writeCompleted } from './tourStorage';
import { CARD_WIDTH, cardPosition, STEPS, type Rect } from './tourSteps';

export interface OnboardingTourProps {
  open: boolean;
  onClose: () => void;
}

const LAST = STEPS.length - 1;
const HIGHLIGHT_PAD = 4;
const SHADE = 'rgba(0, 0, 0, 0.6)';

function measure(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { top: r.top, left: r.left, width: r.width, height: r.height };
}

function Shade({ style }: { style: CSSProperties }) {
  return <div aria-hidden="true" style={{ position: 'fixed', background: SHADE, ...style }} />;
}

/** Darkens the window around the highlighted rectangle; it never takes the pointer. */
function Overlay({ rect }: { rect: Rect | null }) {
  if (!rect) return <Shade style={{ inset: 0 }} />;
  const top = rect.top - HIGHLIGHT_PAD;
  const left = rect.left - HIGHLIGHT_PAD;
  const width = rect.width + 2 * HIGHLIGHT_PAD;
  const height = rect.height + 2 * HIGHLIGHT_PAD;
  return (
    <>
      <Shade style={{ top: 0, left: 0, right: 0, height: Math.max(0, top) }} />
      <Shade style={{ top: top + height, left: 0, right: 0, bottom: 0 }} />
      <Shade style={{ top, left: 0, width: Math.max(0, left), height }} />
      <Shade style={{ top, left: left + width, right: 0, height }} />
      <div
        aria-hidden="true"
        data-testid="tour-highlight"
        className="rounded-lg border-2 border-brand-400"
        style={{ position: 'fixed', top, left, width, height, boxShadow: '0 0 0 4px rgba(80, 177, 225, 0.25)' }}
      />
    </>
  );
}

/** The first-run walkthrough of the header, one element at a time. */
export function OnboardingTour({ open, onClose }: OnboardingTourProps) {
  const t = useT();
  const titleId = useId();
  const [step, setStep] = useState(0);
  const [rect, setRect] = useState<Rect | null>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  // The layout hands in a new function on every render; the effects must not restart for it.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (!open) setStep(0);
  }, [open]);

  const finish = () => {
    writeCompleted();
    onCloseRef.current();
  };

  useLayoutEffect(() => {
    if (!open) return;
    const target = document.querySelector(STEPS[step]!.targetSelector);
    if (!target) {
      setRect(null);
      // A step whose element is not on screen is passed over; a missing last one ends the tour.
      if (step === LAST) finish();
      else setStep(step + 1);
      return;
    }
    const update = () => setRect(measure(target));
    update();
    window.addEventListener('resize', update);
    window.addEventListener('scroll', update, true);
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', update, true);
    };
  }, [open, step]);

  useEffect(() => {
    if (open) cardRef.current?.focus();
  }, [open, step]);

  // Escape closes for now only; the tour shows again after the next unlock.
  useEscapeLayer(open, LAYER.tour, () => onCloseRef.current());

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      const inCard = target !== null && cardRef.current?.contains(target) === true;
      // A text field of the page under the overlay keeps its own keys (arrows move its caret).
      if (!inCard && isTypingTarget(target)) return;
      // Enter on one of the card's buttons presses that button (Skip, Back, Finish).
      if (event.key === 'Enter' && inCard && target?.closest('button')) return;
      switch (event.key) {
        case 'ArrowRight':
        case 'Enter':
          // Never finishes the tour: only Finish or Skip do.
          event.preventDefault();
          setStep((s) => Math.min(s + 1, LAST));
          break;
        case 'ArrowLeft':
          event.preventDefault();
          setStep((s) => Math.max(s - 1, 0));
          break;
      }
    };
    // Capturing, so that the help drawer underneath does not see these keys as well.
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [open]);

  if (!open) return null;
  const current = STEPS[step]!;
  const position = rect
    ? cardPosition(rect, { width: window.innerWidth, height: window.innerHeight })
    : null;

  return (
    <div className="pointer-events-none fixed inset-0 z-50" data-testid="onboarding-tour" data-step={step + 1}>
      <Overlay rect={rect} />
      <div
        ref={cardRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-testid="tour-card"
        className="pointer-events-auto fixed rounded-lg bg-white p-4 shadow-2xl outline-none"
        style={
          position
            ? { width: CARD_WIDTH, top: position.top, left: position.left }
            : { width: CARD_WIDTH, top: '50%', left: '50%', transform: 'translate(-50%, -50%)' }
        }
      >
        <div className="flex items-baseline justify-between gap-3">
          <h2 id={titleId} className="text-base font-semibold text-neutral-900">
            {t(current.titleKey)}
          </h2>
          <span className="shrink-0 text-xs tabular-nums text-neutral-500" data-testid="tour-counter">
            {step + 1} / {STEPS.length}
          </span>
        </div>
        <p className="mt-2 text-sm leading-relaxed text-neutral-700">{t(current.bodyKey)}</p>
        <div className="mt-4 flex items-center justify-between gap-2">
          <button type="button" onClick={finish} className="rounded-md px-2 py-1 text-sm text-neutral-600 hover:bg-neutral-100">
            {t('desktop.tour.skip')}
          </button>
          <div className="flex gap-2">
            {step > 0 ? (
              <button
                type="button"
                onClick={() => setStep(step - 1)}
                className="rounded-md border border-neutral-200 px-3 py-1.5 text-sm font-medium text-neutral-700 hover:bg-neutral-100"
              >
                {t('desktop.tour.back')}
              </button>
            ) : null}
            <button
              type="button"
              onClick={step === LAST ? finish : () => setStep(step + 1)}
              className="rounded-md bg-brand-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-brand-700"
            >
              {step === LAST ? t('desktop.tour.finish') : t('desktop.tour.next')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
