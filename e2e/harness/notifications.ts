// The desktop's notification service, played by a recording stand-in on the test's session bus.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { inject } from 'vitest';

import { REPO_ROOT } from './paths';
import { waitFor } from './processes';

export type NotifyCall = {
  id: number;
  app_name: string;
  replaces_id: number;
  app_icon: string;
  summary: string;
  body: string;
  actions: string[];
  hints: Record<string, unknown>;
  expire_timeout: number;
};

type ServiceEvent =
  | ({ event: 'notify' } & NotifyCall)
  | { event: 'close' | 'invoked'; id: number }
  | { event: 'ready' | 'capabilities' | 'server-information' }
  | { event: 'error'; message: string };

export type NotificationService = {
  /** Every Notify call so far, in order. */
  notified: () => NotifyCall[];
  /** Ids the client closed with CloseNotification. */
  closed: () => number[];
  /** The user clicks the notification (ActionInvoked with the action key). */
  invoke: (id: number, action?: string) => void;
  /** Everything the service wrote, for failure messages. */
  output: () => string;
  stop: () => Promise<void>;
};

const SCRIPT = path.join(REPO_ROOT, 'e2e/harness/notification-service.py');

/** Starts the service and waits until it owns its bus name. */
export async function startNotificationService(): Promise<NotificationService> {
  // Debian's interpreter: it is the one with the GObject bindings.
  const child = spawn('/usr/bin/python3', [SCRIPT], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', DBUS_SESSION_BUS_ADDRESS: inject('dbusAddress') },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  const records: ServiceEvent[] = [];
  let pending = '';
  child.stdout.on('data', (d: Buffer) => {
    const text = d.toString();
    output += text;
    pending += text;
    const lines = pending.split('\n');
    pending = lines.pop() ?? '';
    for (const line of lines) if (line.trim() !== '') records.push(JSON.parse(line) as ServiceEvent);
  });
  child.stderr.on('data', (d: Buffer) => (output += d.toString()));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));

  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    // Closing stdin ends the service; a kill is the fallback.
    child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(timer);
  };

  try {
    await waitFor('the notification service to own its name', async () => records.some((r) => r.event === 'ready'), 15_000);
  } catch (e) {
    await stop();
    throw new Error(`${(e as Error).message}\n${output}`);
  }

  return {
    notified: () => records.flatMap((r) => (r.event === 'notify' ? [r] : [])),
    closed: () => records.flatMap((r) => (r.event === 'close' ? [r.id] : [])),
    invoke: (id, action = 'default') => {
      child.stdin.write(`${JSON.stringify({ invoke: id, action })}\n`);
    },
    output: () => output,
    stop,
  };
}
