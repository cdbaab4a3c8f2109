// Starts the real program through WebKitWebDriver and hands the test a webdriverio browser.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inject } from 'vitest';
import { remote } from 'webdriverio';

import { E2E_TEST_LIMIT_MS, E2E_WAIT_MS } from './limits';
import { DESKTOP_BINARY } from './paths';
import { answers, freePort, groupMembers, start, waitFor } from './processes';

export type App = {
  browser: WebdriverIO.Browser;
  /** The temporary HOME of this run (with XDG_* below it). */
  home: string;
  /** What the driver and the program wrote so far (the program's log lines included). */
  output: () => string;
  /** Ends the session (which closes the program) and the driver. Keeps `home` when asked. */
  stop: (options?: { keepHome?: boolean }) => Promise<void>;
};

export type LaunchOptions = {
  /** The program to start; the release build by default. */
  binary?: string;
  /** Reuse a HOME from an earlier run, e.g. to check what persists. */
  home?: string;
  env?: Record<string, string>;
};

/** A session of the WebKitWebDriver listening on `port`; the connection time-out keeps a failed
 * session creation from hanging. The driver's waits (waitUntil, waitFor*, and those of element
 * commands for their element) and page scripts run until a wait's limit. */
export function openSession(port: number, capabilities: Record<string, unknown> = {}): Promise<WebdriverIO.Browser> {
  return remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'warn',
    // Longer than any one command may take: a script runs for up to a wait's limit.
    connectionRetryTimeout: E2E_TEST_LIMIT_MS,
    connectionRetryCount: 0,
    waitforTimeout: E2E_WAIT_MS,
    capabilities: {
      'wdio:enforceWebDriverClassic': true,
      timeouts: { script: E2E_WAIT_MS },
      ...capabilities,
    } as WebdriverIO.Capabilities,
  });
}

export async function launchApp(options: LaunchOptions = {}): Promise<App> {
  const binary = options.binary ?? DESKTOP_BINARY;
  if (!existsSync(binary)) {
    throw new Error(`${binary} does not exist; build it first (scripts/build release)`);
  }
  const home = options.home ?? mkdtempSync(path.join(tmpdir(), 'velmora-e2e-home-'));
  const xdg = {
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const dir of Object.values(xdg)) mkdirSync(dir, { recursive: true, mode: 0o700 });

  const port = await freePort();
  // The driver hands its own environment to the program it starts.
  const driver = start('WebKitWebDriver', [`--port=${port}`], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      DISPLAY: inject('display'),
      DBUS_SESSION_BUS_ADDRESS: inject('dbusAddress'),
      HOME: home,
      ...xdg,
      VELMORA_AUTOMATION: '1',
      MESA_SHADER_CACHE_DISABLE: 'true',
      GSETTINGS_BACKEND: 'memory',
      NO_COLOR: '1',
      ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
      ...options.env,
    },
  });
  await waitFor('WebKitWebDriver', () => answers(`http://127.0.0.1:${port}/status`)).catch(
    async (e) => {
      await driver.stop();
      throw new Error(`${e.message}\n${driver.output()}`);
    },
  );

  let browser: WebdriverIO.Browser;
  try {
    browser = await openSession(port, { 'webkitgtk:browserOptions': { binary, args: [] } });
  } catch (e) {
    await driver.stop();
    throw new Error(`no automation session: ${(e as Error).message}\n${driver.output()}`);
  }

  let stopped = false;
  return {
    browser,
    home,
    output: driver.output,
    stop: async ({ keepHome = false } = {}) => {
      if (stopped) return;
      stopped = true;
      await browser.deleteSession().catch(() => undefined);
      // The program and its web processes share the driver's process group. Let them end on
      // their own first: the network process writes local storage to disk on its way out.
      const driverPid = driver.child.pid;
      if (driverPid !== undefined) {
        await waitFor('the program to end', async () => groupMembers(driverPid).every((pid) => pid === driverPid)).catch(
          () => undefined,
        );
      }
      await driver.stop();
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Waits until the entry document has loaded and the interface has started. */
export async function waitForInterface(browser: WebdriverIO.Browser) {
  await browser.waitUntil(
    async () =>
      (await browser.execute(() => document.readyState === 'complete' && document.title)) === 'Velmora',
    { timeoutMsg: 'the entry document did not load' },
  );
}
