// The page's host bridge in the real program: stores on disk, refusals, links and confirm.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { answerConfirm } from '../harness/nativeDialogs';

type Outcome = { ok: true; value: unknown } | { ok: false; message: string; isError: boolean };

// Runs one invoke from the page through the injected bridge.
async function invokeFromPage(app: App, key: string, args: Record<string, unknown>): Promise<Outcome> {
  return (await app.browser.executeAsync(
    (k: string, a: Record<string, unknown>, done: (r: unknown) => void) => {
      const ipc = (window as unknown as { __VELMORA_IPC__: { invoke: (k: string, a: unknown) => Promise<unknown> } })
        .__VELMORA_IPC__;
      ipc.invoke(k, a).then(
        (value) => done({ ok: true, value }),
        (e: unknown) => done({ ok: false, message: e instanceof Error ? e.message : String(e), isError: e instanceof Error }),
      );
    },
    key,
    args,
  )) as Outcome;
}

describe('the host bridge', () => {
  let app: App;

  beforeAll(async () => {
    app = await launchApp();
    await waitForInterface(app.browser);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('opens a store, sets a value and finds it on disk after the save', async () => {
    const loaded = await invokeFromPage(app, 'plugin:store|load', { path: 'velmora.e2e.json' });
    expect(loaded.ok).toBe(true);
    const rid = (loaded as { value: number }).value;
    expect(await invokeFromPage(app, 'plugin:store|set', { rid, key: 'locale', value: 'en' })).toEqual({ ok: true, value: null });
    expect(await invokeFromPage(app, 'plugin:store|save', { rid })).toEqual({ ok: true, value: null });
    const file = path.join(app.home, '.local/share/com.velmora.desktop/velmora.e2e.json');
    expect(existsSync(file)).toBe(true);
    expect(JSON.parse(readFileSync(file, 'utf8'))).toEqual({ locale: 'en' });
    expect(await invokeFromPage(app, 'plugin:store|get', { rid, key: 'locale' })).toEqual({ ok: true, value: ['en', true] });
  });

  it('rejects a refused operation with the exact text', async () => {
    expect(await invokeFromPage(app, 'plugin:fs|write_text_file', { path: '/tmp/x', data: 'x' })).toEqual({
      ok: false,
      message: 'Command plugin:fs|write_text_file not allowed by ACL',
      isError: true,
    });
    const secrets = path.join(app.home, '.local/share/com.velmora.desktop/Velmora/secrets/k');
    expect(await invokeFromPage(app, 'plugin:fs|mkdir', { path: secrets, options: { recursive: true } })).toEqual({
      ok: false,
      message: `forbidden path: ${secrets}`,
      isError: true,
    });
    expect(existsSync(secrets)).toBe(false);
  });

  it('streams a spawned side-car\'s lines to the page, Terminated last', async () => {
    type Event = { event: string; payload: unknown };
    const result = (await app.browser.executeAsync((done: (r: unknown) => void) => {
      const ipc = (window as unknown as {
        __VELMORA_IPC__: {
          invoke: (k: string, a: unknown) => Promise<unknown>;
          registerChannel: (cb: (m: unknown) => void) => number;
        };
      }).__VELMORA_IPC__;
      const events: unknown[] = [];
      let pid: unknown = null;
      const id = ipc.registerChannel((m) => {
        events.push(m);
        // Anything after Terminated would be a fault; give it a moment to show up.
        if ((m as { event: string }).event === 'Terminated') setTimeout(() => done({ pid, events }), 300);
      });
      ipc
        .invoke('plugin:shell|spawn', {
          program: 'binaries/kopia',
          args: [],
          options: { sidecar: true, env: {} },
          onEvent: `__CHANNEL__:${id}`,
        })
        .then(
          (p) => (pid = p),
          (e: unknown) => done({ failed: String(e) }),
        );
    })) as { pid: number; events: Event[] };
    expect(result).not.toHaveProperty('failed');
    expect(typeof result.pid).toBe('number');
    const stderr = result.events.filter((e) => e.event === 'Stderr').map((e) => e.payload);
    expect(stderr).toContain('kopia: --config-file FILE must come first');
    expect(stderr.every((line) => typeof line === 'string' && !String(line).includes('\n'))).toBe(true);
    const last = result.events.at(-1)!;
    expect(last.event).toBe('Terminated');
    expect(result.events.filter((e) => e.event === 'Terminated')).toHaveLength(1);
    expect(last.payload).toMatchObject({ signal: null });
  });

  it('a link to a new window opens nothing and the page stays', async () => {
    const { browser } = app;
    await browser.execute(() => {
      (window as unknown as { marker: number }).marker = 11;
      const a = document.createElement('a');
      a.id = 'e2e-blank-link';
      a.href = 'https://example.org/help';
      a.target = '_blank';
      a.textContent = 'help';
      const span = document.createElement('span');
      span.textContent = ' inside';
      a.appendChild(span);
      document.body.appendChild(a);
    });
    await (await browser.$('#e2e-blank-link span')).click();
    await browser.waitUntil(async () => app.output().includes('shell open operation'), {
      timeout: 10_000,
      timeoutMsg: `no refusal in the log:\n${app.output()}`,
    });
    expect(await browser.getUrl()).toBe('velmora://localhost/index.html');
    expect(await browser.execute(() => (window as unknown as { marker: number }).marker)).toBe(11);
    expect((await browser.getWindowHandles()).length).toBe(1);
  });

  it('confirm answers a promise at once and resolves to the answer given in the native box', async () => {
    const { browser } = app;
    for (const [key, expected] of [['Return', true], ['Escape', false]] as const) {
      const immediate = await browser.execute(() => {
        const w = window as unknown as { answer?: unknown };
        delete w.answer;
        const p = window.confirm('Bu iş silinsin mi?') as unknown as Promise<boolean>;
        p.then((v) => (w.answer = v));
        return p instanceof Promise;
      });
      expect(immediate).toBe(true);
      await answerConfirm(key);
      await browser.waitUntil(async () => (await browser.execute(() => (window as unknown as { answer?: unknown }).answer)) !== undefined, {
        timeout: 10_000,
        timeoutMsg: 'confirm never resolved',
      });
      expect(await browser.execute(() => (window as unknown as { answer?: unknown }).answer)).toBe(expected);
    }
  });
});
