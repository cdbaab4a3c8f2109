/**
 * `text` shortened to at most `limit` code points, the last of them "…" when it was cut. It
 * counts and cuts whole code points, so a surrogate pair (an emoji) is never split in half.
 */
export function cutText(text: string, limit: number): string {
  const points = Array.from(text);
  return points.length > limit ? `${points.slice(0, limit - 1).join('')}…` : text;
}
