export interface OnboardingTourProps {
  open: boolean;
  onClose: () => void;
}

/** Header walkthrough; renders nothing until the tour is built. */
export function OnboardingTour(_props: OnboardingTourProps) {
  return null;
}
