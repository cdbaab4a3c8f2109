// The page's host bridge in the real program: stores on disk, refusals, links and confirm.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { E2E_PAGE_WAIT_MS } from '../harness/limits';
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

  it('hands file contents to the page as bytes', async () => {
    const docs = path.join(app.home, 'Documents');
    mkdirSync(docs, { recursive: true });
    const file = path.join(docs, 'every-byte.bin');
    writeFileSync(file, Buffer.from(Array.from({ length: 256 }, (_, i) => i)));
    const result = await app.browser.executeAsync((p: string, done: (r: unknown) => void) => {
      const ipc = (window as unknown as { __VELMORA_IPC__: { invoke: (k: string, a: unknown) => Promise<unknown> } })
        .__VELMORA_IPC__;
      ipc.invoke('plugin:fs|read_file', { path: p }).then(
        (v) => done({ isBytes: v instanceof Uint8Array, bytes: Array.from(v as Uint8Array) }),
        (e: unknown) => done({ failed: String(e) }),
      );
    }, file);
    expect(result).toEqual({ isBytes: true, bytes: Array.from({ length: 256 }, (_, i) => i) });
  });

  // Page script may replace anything the bridge would look up at call time; whatever it
  // captures must never carry this run's key.
  it.each([
    ['replacing JSON.stringify', 'stringify'],
    ['adding Object.prototype.toJSON', 'toJSON'],
    ["replacing the handler's postMessage", 'postMessage'],
  ])('keeps the per-run key from page script %s', async (_name, attack) => {
    const result = (await app.browser.executeAsync((how: string, done: (r: unknown) => void) => {
      const w = window as unknown as {
        __VELMORA_IPC__: { invoke: (k: string, a: unknown) => Promise<unknown> };
        webkit: { messageHandlers: { velmora_ipc: { postMessage: (m: unknown) => Promise<unknown> } } };
      };
      const captured: unknown[] = [];
      const handler = w.webkit.messageHandlers.velmora_ipc;
      const stringify = JSON.stringify;
      let undo = () => {};
      if (how === 'stringify') {
        JSON.stringify = function (this: JSON, value: unknown, ...rest: never[]) {
          captured.push(value);
          return stringify.call(JSON, value, ...rest);
        } as typeof JSON.stringify;
        undo = () => (JSON.stringify = stringify);
      } else if (how === 'toJSON') {
        Object.defineProperty(Object.prototype, 'toJSON', {
          configurable: true,
          writable: true,
          value: function (this: unknown) {
            captured.push(this);
            return this;
          },
        });
        undo = () => delete (Object.prototype as { toJSON?: unknown }).toJSON;
      } else {
        const post = handler.postMessage;
        handler.postMessage = function (message: unknown) {
          captured.push(message);
          return post.call(handler, message);
        };
        undo = () => delete (handler as { postMessage?: unknown }).postMessage;
      }
      const finish = (answer: unknown) => {
        undo();
        const leaked = captured.some((v) =>
          typeof v === 'string' ? v.includes('secret') : typeof v === 'object' && v !== null && 'secret' in v,
        );
        done({ answer, leaked, seen: captured.length });
      };
      w.__VELMORA_IPC__.invoke('plugin:app|version', {}).then(finish, (e: unknown) => finish(`failed: ${String(e)}`));
    }, attack)) as { answer: unknown; leaked: boolean; seen: number };
    expect(result).toMatchObject({ answer: '0.1.0', leaked: false });
  });

  // document.open runs the start-up scripts again in the page as it is, after page script had
  // the chance to replace whatever they would use. Nothing they see may carry the key, the
  // bridge stays the one installed first, and the plugins' scripts do not install again.
  it('keeps the key out of a page whose script re-runs the start-up scripts through document.open', async () => {
    const { browser } = app;
    await browser.execute(() => {
      const w = window as unknown as Record<string, unknown>;
      const seen: unknown[] = [];
      w.__e2eSeen = seen;
      w.__e2eFirst = w.__VELMORA_IPC__;
      w.__e2eAlert = window.alert;
      const restore: (() => void)[] = [];
      const spy = (owner: Record<string, unknown>, name: string, result?: (...a: unknown[]) => unknown) => {
        const original = owner[name] as (...a: unknown[]) => unknown;
        owner[name] = function (this: unknown, ...args: unknown[]) {
          seen.push(this, ...args);
          return result ? result(...args) : original.apply(this, args);
        };
        restore.push(() => (owner[name] = original));
      };
      // document.open drops the document's listeners; the bridge answering afterwards shows
      // that the start-up scripts did run again.
      w.__e2eProbe = false;
      document.addEventListener('e2e-probe', () => (w.__e2eProbe = true));
      spy(Object.prototype as unknown as Record<string, unknown>, 'hasOwnProperty', () => false);
      spy(JSON as unknown as Record<string, unknown>, 'stringify');
      spy(JSON as unknown as Record<string, unknown>, 'parse');
      spy(Object as unknown as Record<string, unknown>, 'freeze', (o: unknown) => o);
      spy(Object as unknown as Record<string, unknown>, 'defineProperty', (o: unknown, k: unknown, d: unknown) => {
        seen.push(d);
        return o;
      });
      spy(EventTarget.prototype as unknown as Record<string, unknown>, 'addEventListener');
      spy(EventTarget.prototype as unknown as Record<string, unknown>, 'dispatchEvent');
      spy(Function.prototype as unknown as Record<string, unknown>, 'bind');
      document.open();
      document.write('<!doctype html><html><body><p id="rewritten">rewritten</p></body></html>');
      document.close();
      // The start-up scripts ran again inside open() and write(); the driver's own scripts
      // need the real functions back.
      for (const undo of restore.reverse()) undo();
    });
    await browser.waitUntil(async () => (await browser.execute(() => document.readyState)) === 'complete', {
      timeoutMsg: 'the rewritten document never finished',
    });
    const result = (await browser.executeAsync((limit: number, done: (r: unknown) => void) => {
      const w = window as unknown as Record<string, unknown> & {
        webkit: { messageHandlers: Record<string, { postMessage: (m: string) => Promise<unknown> }> };
      };
      const ipc = w.__e2eFirst as { invoke: (k: string, a: unknown) => Promise<unknown> };
      const seen = w.__e2eSeen as unknown[];
      const report = (invoked: unknown) => {
        // The key is 32 hexadecimal digits; nothing page script was handed may hold one.
        const texts = seen.map((v) => {
          if (typeof v === 'string') return v;
          try {
            return `${Object.keys(v as object).join(',')}|${JSON.stringify(v) ?? ''}`;
          } catch {
            return '';
          }
        });
        document.dispatchEvent(new CustomEvent('e2e-probe'));
        done({
          listenersDropped: w.__e2eProbe === false,
          sameBridge: w.__VELMORA_IPC__ === w.__e2eFirst,
          sameAlert: window.alert === w.__e2eAlert,
          rewritten: document.getElementById('rewritten')?.textContent,
          bridgeHandler: typeof w.webkit.messageHandlers.velmora_bridge,
          keyLike: texts.filter((t) => /[0-9a-f]{32}/.test(t) || /secret/.test(t)),
          invoked,
        });
      };
      const timer = setTimeout(() => report('no answer'), limit);
      ipc.invoke('plugin:app|version', {}).then(
        (v) => (clearTimeout(timer), report(v)),
        (e: unknown) => (clearTimeout(timer), report(`failed: ${String(e)}`)),
      );
    }, E2E_PAGE_WAIT_MS)) as Record<string, unknown>;
    expect(result).toMatchObject({
      listenersDropped: true,
      invoked: '0.1.0',
      sameBridge: true,
      sameAlert: true,
      rewritten: 'rewritten',
      bridgeHandler: 'undefined',
      keyLike: [],
    });
  });

  // Named elements shadow document's own methods in every script world, and whatever the
  // bridge's world lets escape (an error, a rejected promise) would hand the page that world's
  // built-ins. Whatever the page puts in the document or replaces in its own world, each call
  // is answered, and no event the page receives carries an object that is not the page's own.
  it('answers every call and lets nothing of its own world reach the page, whatever the page shadows', async () => {
    const result = (await app.browser.executeAsync((limit: number, done: (r: unknown) => void) => {
      // The calls share one deadline: an unanswered one leaves the others none.
      const deadline = Date.now() + limit;
      type Ipc = { invoke: (k: string, a: unknown) => Promise<unknown> };
      const w = window as unknown as Record<string, unknown> & { __VELMORA_IPC__: Ipc };
      const ipc = w.__VELMORA_IPC__;
      // Anything an error or rejection event hands the page: a text, nothing, or the page's own.
      const foreign: string[] = [];
      const reported: string[] = [];
      const check = (event: Event) => {
        for (const field of ['reason', 'error', 'promise']) {
          const value = (event as unknown as Record<string, unknown>)[field];
          if (value === undefined || value === null) continue;
          reported.push(`${event.type}.${field}: ${typeof value}`);
          if ((typeof value === 'object' || typeof value === 'function') && !(value instanceof Object)) {
            foreign.push(`${event.type}.${field}`);
          }
        }
      };
      window.addEventListener('unhandledrejection', check);
      window.addEventListener('error', check, true);
      const ask = (args: unknown = {}) =>
        new Promise<string>((resolve) => {
          const timer = setTimeout(() => resolve('no answer'), deadline - Date.now());
          ipc.invoke('plugin:app|version', args).then(
            (v) => (clearTimeout(timer), resolve(`answered ${String(v)}`)),
            (e: unknown) =>
              (clearTimeout(timer), resolve(`refused ${e instanceof Error ? `(Error) ${e.message}` : typeof e}`)),
          );
        });
      const names = ['dispatchEvent', 'addEventListener', 'removeEventListener', 'CustomEvent', 'JSON', 'webkit'];
      const kinds = ['img', 'form', 'embed', 'object', 'iframe'];
      const run = async () => {
        const outcomes: Record<string, string> = {};
        for (const kind of kinds) {
          const added = names.map((name) => {
            const el = document.createElement(kind);
            el.setAttribute('name', name);
            if (kind === 'object' || kind === 'embed') el.setAttribute('type', 'text/plain');
            document.body.appendChild(el);
            return el;
          });
          const shadowed = typeof (document as unknown as Record<string, unknown>).dispatchEvent !== 'function';
          outcomes[kind] = `${shadowed ? 'shadowed' : 'not shadowed'}, ${await ask()}`;
          for (const el of added) el.remove();
        }
        // The page's own world replaced wholesale.
        const saved = {
          dispatch: EventTarget.prototype.dispatchEvent,
          listen: EventTarget.prototype.addEventListener,
          custom: window.CustomEvent,
          json: window.JSON,
        };
        const boom = () => {
          throw new Error('replaced by the page');
        };
        EventTarget.prototype.dispatchEvent = boom;
        EventTarget.prototype.addEventListener = boom;
        w.CustomEvent = boom;
        w.JSON = { parse: boom, stringify: boom };
        outcomes.replaced = await ask();
        EventTarget.prototype.dispatchEvent = saved.dispatch;
        EventTarget.prototype.addEventListener = saved.listen;
        w.CustomEvent = saved.custom;
        w.JSON = saved.json;
        outcomes.restored = await ask();
        // A value nested far deeper than anything the host reads, through the page's bridge
        // and as a hand-made call event.
        let deep: unknown = 1;
        for (let i = 0; i < 100_000; i++) deep = [deep];
        outcomes.deep = await ask({ deep });
        outcomes.deepEvent = await new Promise<string>((resolve) => {
          const timer = setTimeout(() => resolve('no answer'), deadline - Date.now());
          document.addEventListener(
            'velmora-ipc-answer-900000001',
            (event) => {
              clearTimeout(timer);
              const detail = (event as CustomEvent).detail;
              resolve(typeof detail === 'string' ? detail : `not a text: ${typeof detail}`);
            },
            { once: true },
          );
          const text = `${'['.repeat(100_000)}${']'.repeat(100_000)}`;
          document.dispatchEvent(
            new CustomEvent('velmora-ipc-call', {
              detail: `900000001 {"cmd":"plugin:app|version","args":{"deep":${text}}}`,
            }),
          );
        });
        // Give a late rejection its turn before reporting.
        await new Promise((resolve) => setTimeout(resolve, 500));
        window.removeEventListener('unhandledrejection', check);
        window.removeEventListener('error', check, true);
        done({ outcomes, foreign, reported });
      };
      run().catch((e: unknown) => done({ failed: String(e) }));
    }, E2E_PAGE_WAIT_MS)) as { outcomes: Record<string, string>; foreign: string[]; reported: string[] };
    expect(result).not.toHaveProperty('failed');
    const { outcomes } = result;
    for (const kind of ['img', 'form', 'embed', 'object', 'iframe']) {
      expect(outcomes[kind], kind).toBe('shadowed, answered 0.1.0');
    }
    expect(outcomes).toMatchObject({ replaced: 'answered 0.1.0', restored: 'answered 0.1.0' });
    expect(outcomes.deep).toMatch(/^refused \(Error\) the call's arguments cannot be sent: ./);
    expect(JSON.parse(outcomes.deepEvent ?? 'null')).toEqual({ ok: false, error: expect.stringMatching(/^the call cannot be passed on: ./) });
    expect(result.foreign).toEqual([]);
    expect(result.reported.filter((r) => !r.endsWith(': string'))).toEqual([]);
  });

  // Only the bridge's own world in the top frame may send the key. Whatever reaches the page
  // world's handler, from a frame of any kind or from the page itself, is refused with the
  // capability set's text, whatever key it carries.
  it('refuses keyed messages from sub-frames and from page script', async () => {
    const { browser } = app;
    const docs = path.join(app.home, 'Documents');
    mkdirSync(docs, { recursive: true });
    const file = path.join(docs, 'frame-target.txt');
    writeFileSync(file, 'private');
    await browser.url('velmora://localhost/index.html');
    await waitForInterface(browser);
    const kinds = ['srcdoc', 'sandboxed-srcdoc', 'about-blank', 'sandboxed-about-blank', 'data', 'blob'];
    await browser.execute((all: string[]) => {
      for (const kind of all) {
        const frame = document.createElement('iframe');
        frame.id = `e2e-frame-${kind}`;
        if (kind.startsWith('sandboxed')) frame.setAttribute('sandbox', 'allow-scripts');
        if (kind.endsWith('srcdoc')) frame.srcdoc = '<p>frame</p>';
        else if (kind.endsWith('about-blank')) frame.src = 'about:blank';
        else if (kind === 'data') frame.src = 'data:text/html,<p>frame</p>';
        else frame.src = URL.createObjectURL(new Blob(['<p>frame</p>'], { type: 'text/html' }));
        document.body.appendChild(frame);
      }
    }, kinds);
    const postForged = (p: string, done: (r: unknown) => void) => {
      const w = window as unknown as {
        __VELMORA_IPC__?: unknown;
        webkit?: { messageHandlers: Record<string, { postMessage: (m: string) => Promise<unknown> } | undefined> };
      };
      const handlers = w.webkit?.messageHandlers;
      const handler = handlers?.velmora_ipc;
      if (!handler) {
        done({ handler: false, bridge: typeof w.__VELMORA_IPC__, bridgeHandler: typeof handlers?.velmora_bridge });
        return;
      }
      const forged = 'f'.repeat(32);
      const send = (cmd: string, args: unknown) =>
        handler.postMessage(JSON.stringify({ secret: forged, cmd, args })).then(
          (t) => JSON.parse(String(t)),
          (e: unknown) => ({ thrown: String(e) }),
        );
      Promise.all([send('plugin:fs|read_text_file', { path: p }), send('scheduler_status', {})]).then((answers) =>
        done({ handler: true, bridge: typeof w.__VELMORA_IPC__, bridgeHandler: typeof handlers?.velmora_bridge, answers }),
      );
    };
    const refused = {
      bridge: 'undefined',
      bridgeHandler: 'undefined',
      answers: [
        { ok: false, error: 'Command plugin:fs|read_text_file not allowed by ACL' },
        { ok: false, error: 'Command scheduler_status not allowed by ACL' },
      ],
    };
    for (const kind of kinds) {
      await browser.switchFrame(await browser.$(`#e2e-frame-${kind}`));
      const answer = (await browser.executeAsync(postForged, file)) as Record<string, unknown>;
      expect(answer, kind).toMatchObject({ handler: true, ...refused });
      await browser.switchFrame(null);
    }
    // The top frame's page script posting straight to the handler fares no better.
    const top = (await browser.executeAsync(postForged, file)) as Record<string, unknown>;
    expect(top).toMatchObject({ ...refused, bridge: 'object' });
    // While the page's own bridge still works.
    expect(await invokeFromPage(app, 'plugin:fs|read_text_file', { path: file })).toEqual({ ok: true, value: 'private' });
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
        timeoutMsg: 'confirm never resolved',
      });
      expect(await browser.execute(() => (window as unknown as { answer?: unknown }).answer)).toBe(expected);
    }
  });
});
