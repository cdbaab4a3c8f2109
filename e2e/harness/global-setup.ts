// Once per run: a virtual display and, when the repository has it, the development service.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { TestProject } from 'vitest/node';

import { answers, start, waitFor, type Started } from './processes';
import { REPO_ROOT } from './paths';

declare module 'vitest' {
  export interface ProvidedContext {
    display: string;
    dbusAddress: string;
    devServiceUrl: string | null;
  }
}

export const DEV_SERVICE_URL = 'http://127.0.0.1:3001';

async function startDisplay(): Promise<{ display: string; xvfb: Started | null }> {
  const given = process.env.VELMORA_E2E_DISPLAY;
  if (given) return { display: given, xvfb: null };
  // -displayfd picks a free display number and prints it once the server is ready.
  const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp']);
  let display = '';
  await waitFor('Xvfb', async () => {
    const m = xvfb.output().match(/^(\d+)\s*$/m);
    if (m?.[1]) display = `:${m[1]}`;
    return display !== '';
  });
  return { display, xvfb };
}

// A session bus of our own: without one, GLib autolaunches a bus per program start that
// outlives the test. The accessibility bus that it starts on demand puts its socket below
// XDG_RUNTIME_DIR, else at a path of the user's shared by every run: a folder of this run's.
async function startSessionBus(display: string): Promise<{ address: string; bus: Started }> {
  const runtime = mkdtempSync(path.join(tmpdir(), 'velmora-e2e-runtime-'));
  process.once('exit', () => rmSync(runtime, { recursive: true, force: true }));
  const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, DISPLAY: display, XDG_RUNTIME_DIR: runtime },
  });
  let address = '';
  await waitFor('the session bus', async () => {
    const m = bus.output().match(/^(unix:\S+)\s*$/m);
    if (m?.[1]) address = m[1];
    return address !== '';
  });
  return { address, bus };
}

export default async function setup(project: TestProject) {
  const { display, xvfb } = await startDisplay();
  project.provide('display', display);
  const { address, bus } = await startSessionBus(display);
  project.provide('dbusAddress', address);

  let devService: Started | null = null;
  let devServiceUrl: string | null = null;
  const main = path.join(REPO_ROOT, 'tools/dev-service/src/main.ts');
  if (existsSync(main)) {
    devServiceUrl = DEV_SERVICE_URL;
    if (!(await answers(`${DEV_SERVICE_URL}/v1/health`))) {
      const dataDir = mkdtempSync(path.join(tmpdir(), 'velmora-e2e-service-'));
      devService = start(path.join(REPO_ROOT, 'node_modules/.bin/tsx'), [main], {
        cwd: REPO_ROOT,
        env: { ...process.env, HOME: dataDir },
      });
      await waitFor('the development service', () => answers(`${DEV_SERVICE_URL}/v1/health`)).catch(
        (e) => {
          throw new Error(`${e.message}\n${devService?.output()}`);
        },
      );
      process.once('exit', () => rmSync(dataDir, { recursive: true, force: true }));
    }
  }
  project.provide('devServiceUrl', devServiceUrl);

  return async () => {
    await devService?.stop();
    await bus.stop();
    await xvfb?.stop();
  };
}
