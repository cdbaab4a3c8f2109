// When did the user first see the interface? The start-up bench reads this console line, from
// this program and from a browser window showing the same documents alike.

export const FIRST_FRAME_PREFIX = 'velmora first frame';

/** Wall-clock milliseconds since the epoch, at the precision the page's clock offers. */
export function epochMs(): number {
  return performance.timeOrigin + performance.now();
}

function entryEnd(entry: PerformanceEntry | undefined): number | undefined {
  const end = (entry as PerformanceResourceTiming | undefined)?.responseEnd;
  return end ? performance.timeOrigin + end : undefined;
}

/** Epoch times of the stages before the first frame, in the order they happen. */
function stages(evaluated: number, rendered: number, frame: number): [string, number | undefined][] {
  const resources = performance.getEntriesByType('resource');
  return [
    ['document', entryEnd(performance.getEntriesByType('navigation')[0])],
    ['script', entryEnd(resources.find((e) => e.name.endsWith('.js')))],
    ['style', entryEnd(resources.find((e) => e.name.endsWith('.css')))],
    ['evaluated', evaluated],
    ['rendered', rendered],
    ['at', frame],
  ];
}

let reported = false;

/**
 * Call once the root has committed its first render, with the time the entry module began to
 * run. The first animation frame after the commit paints it; the frame after that starts only
 * once it was produced, so that is when the figure is taken. Writes, once, "velmora first frame"
 * and name=epoch-ms pairs: document and script fetched, module evaluated, root rendered, and
 * "at", the frame.
 */
export function reportFirstFrame(
  evaluated: number,
  write: (line: string) => void = (line) => console.info(line),
): void {
  if (reported || typeof requestAnimationFrame !== 'function') return;
  reported = true;
  const rendered = epochMs();
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const fields = stages(evaluated, rendered, epochMs())
        .filter((stage): stage is [string, number] => stage[1] !== undefined)
        .map(([name, at]) => `${name}=${at.toFixed(1)}`);
      write(`${FIRST_FRAME_PREFIX} ${fields.join(' ')}`);
    }),
  );
}

/**
 * Runs `task` once the first frame is on the screen and the page has had a moment to show it;
 * work that is not needed for that frame waits for it.
 */
export function afterFirstFrame(task: () => void, settleMs = 100): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(task, settleMs);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(task, settleMs)));
}
