// Optional error monitoring. Off unless the build carries a monitoring key; when on, the
// monitoring client is loaded on first use and every event and breadcrumb is scrubbed before
// it is kept or sent.
import { scrubBreadcrumb, scrubEvent, scrubPii } from './scrub';

export type MonitoringLevel = 'info' | 'warning' | 'error';

export interface DesktopMonitoringClient {
  readonly enabled: boolean;
  captureException: (error: unknown, context?: Record<string, unknown>) => void;
  captureMessage: (message: string, level?: MonitoringLevel) => void;
}

export const NOOP_CLIENT: DesktopMonitoringClient = Object.freeze({
  enabled: false,
  captureException: () => {},
  captureMessage: () => {},
});

/** Key values that mean "off", after trimming and lower-casing. */
export const EMPTY_DSN_VALUES: readonly string[] = ['', 'disabled', 'off', 'none'];

/** Build settings of monitoring, as Vite hands them to the interface. */
interface MonitoringEnv {
  VITE_MONITORING_DSN?: unknown;
  VITE_MONITORING_ENVIRONMENT?: unknown;
  VITE_MONITORING_RELEASE?: unknown;
  MODE?: unknown;
}

function setting(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function isMonitoringOff(key: string): boolean {
  return EMPTY_DSN_VALUES.includes(key.trim().toLowerCase());
}

type ClientModule = typeof import('./monitoringClient');

let clientModule: ClientModule | null = null;
let answered: Promise<DesktopMonitoringClient> | null = null;

async function loadClient(): Promise<ClientModule | null> {
  if (clientModule) return clientModule;
  try {
    clientModule = await import('./monitoringClient');
  } catch {
    return null;
  }
  return clientModule;
}

async function start(): Promise<DesktopMonitoringClient> {
  // Named one by one, so that the build inlines these settings and no other.
  const env: MonitoringEnv = {
    VITE_MONITORING_DSN: import.meta.env.VITE_MONITORING_DSN,
    VITE_MONITORING_ENVIRONMENT: import.meta.env.VITE_MONITORING_ENVIRONMENT,
    VITE_MONITORING_RELEASE: import.meta.env.VITE_MONITORING_RELEASE,
    MODE: import.meta.env.MODE,
  };
  const dsn = setting(env.VITE_MONITORING_DSN);
  if (isMonitoringOff(dsn)) return NOOP_CLIENT;

  const client = await loadClient();
  if (!client) return NOOP_CLIENT;

  const environment = setting(env.VITE_MONITORING_ENVIRONMENT) || setting(env.MODE) || 'production';
  const release = setting(env.VITE_MONITORING_RELEASE);
  try {
    client.init({
      dsn,
      environment,
      ...(release ? { release } : {}),
      tracesSampleRate: environment === 'production' ? 0.05 : 0,
      sendDefaultPii: false,
      beforeSend: (event) => scrubEvent(event),
      beforeBreadcrumb: (breadcrumb) => scrubBreadcrumb(breadcrumb),
    });
  } catch {
    return NOOP_CLIENT;
  }

  return Object.freeze({
    enabled: true,
    captureException: (error: unknown, context?: Record<string, unknown>) => {
      try {
        if (context) client.captureException(error, { extra: scrubPii(context) });
        else client.captureException(error);
      } catch {
        // Monitoring must never become the failure.
      }
    },
    captureMessage: (message: string, level: MonitoringLevel = 'info') => {
      try {
        client.captureMessage(message, level);
      } catch {
        // As above.
      }
    },
  });
}

/**
 * Starts monitoring once per page. Every call answers the client of the first; nothing here
 * throws, and a missing or broken client means monitoring is off.
 */
export function initErrorMonitoring(): Promise<DesktopMonitoringClient> {
  answered ??= start().catch(() => NOOP_CLIENT);
  return answered;
}
