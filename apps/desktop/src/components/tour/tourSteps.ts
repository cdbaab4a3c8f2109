export interface TourStep {
  targetSelector: string;
  titleKey: string;
  bodyKey: string;
}

/** The chrome's elements, in the order the tour shows them. */
export const STEPS: readonly TourStep[] = [
  { targetSelector: '[data-tour="wordmark"]', titleKey: 'desktop.tour.step1.title', bodyKey: 'desktop.tour.step1.body' },
  { targetSelector: '[data-tour="nav-jobs"]', titleKey: 'desktop.tour.step2.title', bodyKey: 'desktop.tour.step2.body' },
  {
    targetSelector: '[data-tour="nav-backup-new"]',
    titleKey: 'desktop.tour.step3.title',
    bodyKey: 'desktop.tour.step3.body',
  },
  {
    targetSelector: '[data-tour="nav-snapshots"]',
    titleKey: 'desktop.tour.step4.title',
    bodyKey: 'desktop.tour.step4.body',
  },
  { targetSelector: '[data-tour="help-toggle"]', titleKey: 'desktop.tour.step5.title', bodyKey: 'desktop.tour.step5.body' },
];

export const CARD_WIDTH = 320;
const EDGE_MARGIN = 12;
const GAP = 12;
// Room the card needs below its target before it moves above it.
const ROOM_BELOW = 200;
const ABOVE_OFFSET = 212;

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Where the card goes next to a target: centred under it, or above it when the window is too short. */
export function cardPosition(target: Rect, viewport: { width: number; height: number }): { top: number; left: number } {
  const centre = target.left + target.width / 2;
  const maxLeft = viewport.width - CARD_WIDTH - EDGE_MARGIN;
  const left = Math.max(EDGE_MARGIN, Math.min(centre - CARD_WIDTH / 2, maxLeft));
  const bottom = target.top + target.height;
  const top = bottom + ROOM_BELOW < viewport.height ? bottom + GAP : target.top - ABOVE_OFFSET;
  return { top, left };
}
