import { useEffect, useRef } from 'react';

/**
 * What Escape closes, by how the layers stack on screen: the tour's overlay lies over the help
 * drawer, the drawer over the page and its pop-up lists.
 */
export const LAYER = { popup: 1, drawer: 2, tour: 3 } as const;
export type Layer = (typeof LAYER)[keyof typeof LAYER];

interface Entry {
  layer: Layer;
  opened: number;
  close: () => void;
}

const open: Entry[] = [];
let openings = 0;

function topmost(): Entry | undefined {
  // Among equals the one opened last lies on top.
  return open.reduce<Entry | undefined>(
    (top, e) => (top === undefined || e.layer > top.layer || (e.layer === top.layer && e.opened > top.opened) ? e : top),
    undefined,
  );
}

// Capturing on the window: one Escape is taken here before any handler of the page sees it.
function onKeyDown(event: KeyboardEvent) {
  if (event.key !== 'Escape' || event.isComposing) return;
  const top = topmost();
  if (top === undefined) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  // A held key repeats; one press closes one layer, not everything down to the page.
  if (!event.repeat) top.close();
}

/** Registers an open layer; the returned function removes it. */
export function openLayer(layer: Layer, close: () => void): () => void {
  const entry: Entry = { layer, opened: (openings += 1), close };
  if (open.length === 0) window.addEventListener('keydown', onKeyDown, true);
  open.push(entry);
  return () => {
    const at = open.indexOf(entry);
    if (at >= 0) open.splice(at, 1);
    if (open.length === 0) window.removeEventListener('keydown', onKeyDown, true);
  };
}

/** While `isOpen`, Escape calls `close` when this layer is the topmost one, and only then. */
export function useEscapeLayer(isOpen: boolean, layer: Layer, close: () => void): void {
  const closeRef = useRef(close);
  useEffect(() => {
    closeRef.current = close;
  });
  useEffect(() => {
    if (!isOpen) return;
    return openLayer(layer, () => closeRef.current());
  }, [isOpen, layer]);
}
