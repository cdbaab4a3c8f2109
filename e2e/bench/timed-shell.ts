// Stands in for the interface's side-car module inside the benchmark's bundle: the same host
// calls, with the page's time spent on each child event added up.
import { spawnSidecar as hostSpawn, type ChildEvent } from '../../apps/desktop/src/host/shell';

export type { ChildEvent, ExecuteOutput } from '../../apps/desktop/src/host/shell';
export { executeSidecar } from '../../apps/desktop/src/host/shell';

export const eventTiming = { events: 0, totalMs: 0, maxMs: 0 };

export function spawnSidecar(
  program: string,
  args: string[],
  env: Record<string, string>,
  onEvent: (e: ChildEvent) => void,
): Promise<number> {
  return hostSpawn(program, args, env, (event) => {
    const started = performance.now();
    onEvent(event);
    const spent = performance.now() - started;
    eventTiming.events += 1;
    eventTiming.totalMs += spent;
    eventTiming.maxMs = Math.max(eventTiming.maxMs, spent);
  });
}
