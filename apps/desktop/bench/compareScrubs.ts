// Today's monitoring scrub beside the earlier one on the same generated events: every secret
// value that the earlier scrub removed must be gone from today's event too.
import { scrubEvent } from '../src/lib/monitoring/scrub';
import * as earlier from './earlierScrub';
import { generatedEvent, sentValues } from './scrubSecrets';

export interface Leak {
  index: number;
  values: string[];
  earlier: string;
  today: string;
}

export interface Comparison {
  events: number;
  /** Events in which the earlier scrub removed at least one secret value. */
  removedByEarlier: number;
  /** Events in which today's scrub sends a value that the earlier one removed. */
  leaks: Leak[];
}

/** Compares the scrubs on the generated events from..from+count-1. */
export function compareScrubs(from: number, count: number): Comparison {
  let removedByEarlier = 0;
  const leaks: Leak[] = [];
  for (let index = from; index < from + count; index++) {
    const generated = generatedEvent(index);
    const { event } = generated;
    // Only values that the event holds as built: one that it never held says nothing.
    const values = sentValues(event, generated.values);
    const before = earlier.scrubEvent(structuredClone(event));
    const today = scrubEvent(structuredClone(event));
    const keptBefore = new Set(sentValues(before, values));
    const removed = values.filter((value) => !keptBefore.has(value));
    if (removed.length === 0) continue;
    removedByEarlier++;
    const sent = sentValues(today, removed);
    if (sent.length > 0) leaks.push({ index, values: sent, earlier: JSON.stringify(before), today: JSON.stringify(today) });
  }
  return { events: count, removedByEarlier, leaks };
}
