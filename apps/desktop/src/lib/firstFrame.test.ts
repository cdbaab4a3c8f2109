import { afterEach, describe, expect, it, vi } from 'vitest';

// The module reports once per page, so every case loads a fresh copy.
async function freshModule() {
  vi.resetModules();
  return import('./firstFrame');
}

function fakeFrames() {
  const queue: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
  return {
    pending: () => queue.length,
    next: () => queue.shift()?.(0),
  };
}

afterEach(() => vi.unstubAllGlobals());

describe('reportFirstFrame', () => {
  it('writes one line after the frame that painted the first render, in stage order', async () => {
    const { reportFirstFrame, FIRST_FRAME_PREFIX } = await freshModule();
    const frames = fakeFrames();
    const lines: string[] = [];
    const evaluated = performance.timeOrigin + performance.now();

    reportFirstFrame(evaluated, (line) => lines.push(line));
    reportFirstFrame(evaluated, (line) => lines.push(line)); // a second mount (strict mode)
    frames.next();
    expect(lines).toEqual([]);
    frames.next();
    expect(frames.pending()).toBe(0);

    expect(lines).toHaveLength(1);
    const [line] = lines;
    expect(line!.startsWith(`${FIRST_FRAME_PREFIX} `)).toBe(true);
    const fields = Object.fromEntries(
      line!
        .slice(FIRST_FRAME_PREFIX.length + 1)
        .split(' ')
        .map((pair) => pair.split('=') as [string, string]),
    );
    const names = Object.keys(fields);
    expect(names.slice(-3)).toEqual(['evaluated', 'rendered', 'at']);
    for (const value of Object.values(fields)) expect(value).toMatch(/^\d+\.\d$/);
    expect(Number(fields.evaluated)).toBeCloseTo(evaluated, 0);
    expect(Number(fields.rendered)).toBeGreaterThanOrEqual(Number(fields.evaluated) - 0.1);
    expect(Number(fields.at)).toBeGreaterThanOrEqual(Number(fields.rendered) - 0.1);
  });
});
