/** True for targets where "?" must be typed rather than open the help. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  // isContentEditable is not reliable everywhere; the attribute decides as well.
  if (target.closest('[contenteditable]:not([contenteditable="false"])')) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA';
}

/** F1 toggles the help everywhere; "?" only outside text fields. */
export function isHelpShortcut(event: Pick<KeyboardEvent, 'key' | 'target'>): boolean {
  if (event.key === 'F1') return true;
  return event.key === '?' && !isTypingTarget(event.target);
}
