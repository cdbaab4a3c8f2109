// The desktop's notification service, played by a recording stand-in on the test's session bus.
import { inject } from 'vitest';

import { waitFor } from './processes';
import { startPythonHelper } from './python-helper';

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

/** Starts the service and waits until it owns its bus name. */
export async function startNotificationService(): Promise<NotificationService> {
  const helper = startPythonHelper('notification-service.py', { DBUS_SESSION_BUS_ADDRESS: inject('dbusAddress') });
  const events = () => helper.lines().map((line) => JSON.parse(line) as ServiceEvent);
  try {
    await waitFor('the notification service to own its name', async () => events().some((e) => e.event === 'ready'));
  } catch (e) {
    await helper.stop();
    throw new Error(`${(e as Error).message}\n${helper.output()}`);
  }
  return {
    notified: () => events().flatMap((e) => (e.event === 'notify' ? [e] : [])),
    closed: () => events().flatMap((e) => (e.event === 'close' ? [e.id] : [])),
    invoke: (id, action = 'default') => helper.send(JSON.stringify({ invoke: id, action })),
    output: helper.output,
    stop: helper.stop,
  };
}
