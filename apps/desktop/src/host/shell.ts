import { Channel, invoke } from './core';

export type ExecuteOutput = { code: number | null; signal: number | null; stdout: string; stderr: string };

export type ChildEvent =
  | { event: 'Stdout'; payload: string }
  | { event: 'Stderr'; payload: string }
  | { event: 'Terminated'; payload: { code: number | null; signal: number | null } }
  | { event: 'Error'; payload: string };

/** Runs a side-car to completion; `env` is added to the environment the child inherits. */
export function executeSidecar(program: string, args: string[], env: Record<string, string>): Promise<ExecuteOutput> {
  return invoke<ExecuteOutput>('plugin:shell|execute', { program, args, options: { env, sidecar: true } });
}

/** Starts a side-car and streams its output lines to `onEvent`; resolves the child's pid. */
export function spawnSidecar(
  program: string,
  args: string[],
  env: Record<string, string>,
  onEvent: (e: ChildEvent) => void,
): Promise<number> {
  const channel = new Channel<ChildEvent>(onEvent);
  return invoke<number>('plugin:shell|spawn', {
    program,
    args,
    options: { env, sidecar: true },
    onEvent: channel,
  }).catch((e: unknown) => {
    channel.close();
    throw e;
  });
}
