import { describe, expect, it } from 'vitest';
import { compareScrubs } from '../../../bench/compareScrubs';
import { PLACES, PUNCTUATION, SECRET_KINDS, seeded, sentValues } from '../../../bench/scrubSecrets';
import { scrubEvent } from './scrub';

// Each punctuation character before the secret, after it, and on both sides; alone and in a
// sentence, since a text that is as a whole a URL is read by a rule of its own.
const AROUND: readonly (readonly [string, string])[] = [...PUNCTUATION].flatMap((p) => [
  [p, ''],
  ['', p],
  [p, p],
]);
const FRAMINGS: readonly ((text: string) => string)[] = [(text) => text, (text) => `sync failed: ${text} (retry 2)`];

describe.each(SECRET_KINDS)('a secret: $name', (kind) => {
  it.each(PLACES)('in the $name, is sent without its value, whatever punctuation is around it', (place) => {
    const sent: string[] = [];
    AROUND.forEach(([before, after], i) => {
      for (const frame of FRAMINGS) {
        const secret = kind.make(seeded(i), i);
        const event = place.event(frame(`${before}${secret.text}${after}`));
        // Each value is in the event as built, so that its absence afterwards means something.
        expect(sentValues(event, secret.values)).toEqual(secret.values);
        // What goes on the wire is what is judged.
        const wire = JSON.stringify(scrubEvent(event));
        if (secret.values.some((value) => wire.includes(value))) sent.push(`${JSON.stringify(frame(`${before}${secret.text}${after}`))} → ${wire}`);
      }
    });
    expect(sent).toEqual([]);
  });
});

describe('today’s scrub beside the earlier one', () => {
  // Some seconds on a busy machine: the earlier scrub is the slower of the two.
  it('sends no secret value that the earlier scrub removed, on a sample of the generated events', { timeout: 120_000 }, () => {
    const { removedByEarlier, leaks } = compareScrubs(0, 3000);
    // The sample holds events with secrets that the earlier scrub removed: the check is not empty.
    expect(removedByEarlier).toBeGreaterThan(0);
    expect(leaks.map((leak) => `#${leak.index} ${leak.values.join(', ')}: ${leak.today}`)).toEqual([]);
  });
});
