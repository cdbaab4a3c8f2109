// A double click is two presses. When the first one takes the user to another page, or an
// answer that comes between the two does, the second press lands on whatever the new page
// shows under the pointer: a row of the jobs list, a button. It belongs to the page it started
// on. So from a page change on, presses and clicks counted as the second (or later) of a
// sequence are dropped until a press starts a new sequence. Keyboard presses (count 0) and a
// fresh click (count 1) always pass.

type Subscribe = (onPageChange: () => void) => () => void;

const SEQUENCE_EVENTS = ['mousedown', 'mouseup', 'click', 'dblclick'] as const;

/**
 * Installs the guard on the window (capturing, so that no handler of the page sees a dropped
 * event) and returns the function that removes it. `subscribe` reports every page change.
 */
export function installStaleClickGuard(target: Window, subscribe: Subscribe): () => void {
  let stale = false;
  const unsubscribe = subscribe(() => {
    stale = true;
  });
  const onEvent = (event: MouseEvent) => {
    if (event.detail <= 1) {
      // A press with the count 1 (0 for a synthetic one) starts a sequence on this page.
      if (event.type === 'mousedown') stale = false;
      return;
    }
    if (!stale) return;
    // No default action either: a label would tick its box, a link would open.
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  for (const type of SEQUENCE_EVENTS) target.addEventListener(type, onEvent, true);
  return () => {
    unsubscribe();
    for (const type of SEQUENCE_EVENTS) target.removeEventListener(type, onEvent, true);
  };
}
