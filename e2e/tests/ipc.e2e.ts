// The page's host bridge in the real program: stores on disk, refusals, links and confirm.
import { execFileSync } from 'node:child_process';
import { closeSync, constants, existsSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { E2E_PAGE_WAIT_MS, E2E_TEST_LIMIT_MS, E2E_WAIT_MS } from '../harness/limits';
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

type Ipc = { invoke: (k: string, a: unknown) => Promise<unknown> };

// A named pipe below the documents folder: each read of it waits in the host until a writer
// comes, so the test decides when those calls are answered.
function slowFile(app: App, name: string): string {
  const docs = path.join(app.home, 'Documents');
  mkdirSync(docs, { recursive: true });
  const file = path.join(docs, name);
  execFileSync('mkfifo', [file]);
  return file;
}

// Opens and closes the pipe's writing end once, if any read waits: the waiting reads then
// end with an empty text.
function releaseReads(fifo: string) {
  try {
    closeSync(openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK));
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== 'ENXIO') throw e;
  }
}

// The page's recorded outcomes once none is pending any more, releasing the pipe's reads
// meanwhile; after the deadline, as they are, for the assertion to show.
async function settledOutcomes(app: App, fifo: string | null, global: string): Promise<string[]> {
  const read = async () =>
    (await app.browser.execute((g: string) => (window as unknown as Record<string, string[]>)[g] ?? [], global)) as string[];
  await app.browser
    .waitUntil(
      async () => {
        if (fifo) releaseReads(fifo);
        return !(await read()).includes('pending');
      },
      { timeout: E2E_WAIT_MS, interval: 50 },
    )
    .catch(() => undefined);
  return read();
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

  // Page script may call the bridge with its own stack nearly used up. Neither half may need
  // stack its caller no longer has: a call throws or is refused at once, before anything is
  // sent, or it is answered; and a store change the host made always reaches the page.
  it("answers every call made near the end of the page's stack, and every store change it made", async () => {
    const { browser } = app;
    const loaded = await invokeFromPage(app, 'plugin:store|load', { path: 'velmora.deep.json' });
    expect(loaded.ok).toBe(true);
    const rid = (loaded as { value: number }).value;
    const made = (await browser.execute((r: number) => {
      const w = window as unknown as Record<string, unknown> & { __VELMORA_IPC__: Ipc };
      const ipc = w.__VELMORA_IPC__;
      const total = 3000;
      // Filled by plain stores: near the stack's end any call of the test's own may throw too.
      const promises: (Promise<unknown> | null)[] = new Array(total).fill(null);
      // The attempt whose key each call set, or -1 for the cheap read.
      const keyOf: number[] = new Array(total).fill(-1);
      const thrownKeys: number[] = new Array(200_000).fill(-1);
      let count = 0;
      let thrown = 0;
      let attempts = 0;
      // Errors that reach the page: none may be a listener's, and a rejection left unhandled
      // may carry only the page's own objects.
      const escaped: string[] = [];
      const rejections: string[] = [];
      window.addEventListener('error', (event) => escaped.push(`error: ${event.message}`), true);
      window.addEventListener('unhandledrejection', (event) => {
        const why: unknown = event.reason;
        if ((typeof why === 'object' || typeof why === 'function') && why !== null && !(why instanceof Object)) {
          escaped.push('unhandledrejection: not the page\'s own');
        } else {
          rejections.push(why instanceof Error ? why.message : typeof why);
        }
      });
      const dive = (depth: number) => {
        try {
          dive(depth + 1);
        } catch {
          // The stack's end: from here on up, every frame makes one call.
        }
        if (count >= total) return;
        const a = attempts;
        attempts = a + 1;
        try {
          promises[count] =
            a % 2 === 0 ? ipc.invoke('plugin:store|set', { rid: r, key: `deep-${a}`, value: a }) : ipc.invoke('plugin:app|version', {});
          keyOf[count] = a % 2 === 0 ? a : -1;
          count += 1;
        } catch {
          thrownKeys[thrown] = a % 2 === 0 ? a : -1;
          thrown += 1;
        }
      };
      dive(0);
      const outcome: string[] = promises.map((p) => (p ? 'pending' : 'never made'));
      promises.forEach((p, i) =>
        p?.then(
          () => (outcome[i] = 'answered'),
          (e: unknown) => (outcome[i] = `refused: ${e instanceof Error ? e.message : String(e)}`),
        ),
      );
      w.__e2eDeep = outcome;
      w.__e2eDeepInfo = { keyOf, thrownKeys: thrownKeys.slice(0, thrown), escaped, rejections };
      return count;
    }, rid)) as number;
    expect(made).toBe(3000);
    const outcome = await settledOutcomes(app, null, '__e2eDeep');
    const info = (await browser.execute(() => (window as unknown as Record<string, unknown>).__e2eDeepInfo)) as {
      keyOf: number[];
      thrownKeys: number[];
      escaped: string[];
      rejections: string[];
    };
    const keys = await invokeFromPage(app, 'plugin:store|keys', { rid });
    expect(keys.ok).toBe(true);
    const stored = new Set((keys as { value: string[] }).value);
    const counts = (list: string[]) => list.reduce<Record<string, number>>((c, o) => ({ ...c, [o]: (c[o] ?? 0) + 1 }), {});
    const setOutcomes = outcome.filter((_, i) => (info.keyOf[i] ?? -1) >= 0);
    const changed = outcome.filter((_, i) => stored.has(`deep-${info.keyOf[i]}`));
    console.log(
      `near the stack's end: ${JSON.stringify(counts(outcome))} of ${made} calls; sets ${JSON.stringify(counts(setOutcomes))};` +
        ` store changes ${JSON.stringify(counts(changed))}; ${info.thrownKeys.length} threw before sending;` +
        ` page rejections left unhandled ${JSON.stringify(counts(info.rejections))}`,
    );
    // Settled, each one: answered, or refused in the page's half before anything was sent
    // (the page's JSON could not write the arguments in the stack that was left).
    const unsent = "refused: the call's arguments cannot be sent: ";
    expect(outcome.filter((o) => o !== 'answered' && !o.startsWith(unsent))).toEqual([]);
    // Every set the host made is one whose promise was answered, and the other way round.
    const answeredSets = setOutcomes.filter((o) => o === 'answered').length;
    expect(answeredSets).toBeGreaterThan(0);
    expect(counts(changed)).toEqual({ answered: answeredSets });
    // A call that threw in the page's own stack never reached the host.
    expect(info.thrownKeys.filter((k) => k >= 0 && stored.has(`deep-${k}`))).toEqual([]);
    expect(info.escaped).toEqual([]);
    // A refusal is settled from a fresh stack, so none of them is left unhandled; only the
    // engine's own error may be, when the page's stack ran out inside invoke() itself.
    expect(info.rejections.filter((r) => r !== 'Maximum call stack size exceeded.')).toEqual([]);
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

  // document.open drops every listener of the window and the document, both halves' included,
  // and runs the start-up scripts again only once the new document has its root element.
  // Calls the host is still working on when the page rewrites its document are answered all
  // the same.
  it('settles the calls that are pending while the page rewrites its document', async () => {
    const fifo = slowFile(app, 'across-open.fifo');
    const before = await app.browser.executeAsync((p: string, done: (r: unknown) => void) => {
      const w = window as unknown as Record<string, unknown> & { __VELMORA_IPC__: Ipc };
      const ipc = w.__VELMORA_IPC__;
      const outcome: string[] = new Array(20).fill('pending');
      w.__e2eAcrossOpen = outcome;
      outcome.forEach((_, i) =>
        ipc.invoke('plugin:fs|read_text_file', { path: p }).then(
          (v) => (outcome[i] = `answered ${JSON.stringify(v)}`),
          (e: unknown) => (outcome[i] = `refused: ${e instanceof Error ? e.message : String(e)}`),
        ),
      );
      // Once this cheap call is answered, the slow ones are with the host.
      ipc.invoke('plugin:app|version', {}).then(
        () => {
          document.open();
          document.write('<!doctype html><html><body><p id="reopened">reopened</p></body></html>');
          document.close();
          done(outcome.filter((o) => o !== 'pending'));
        },
        (e: unknown) => done(`failed: ${String(e)}`),
      );
    }, fifo);
    // The waiting reads are let go in any case: the host's workers are needed after this.
    const outcome = await settledOutcomes(app, fifo, '__e2eAcrossOpen');
    console.log(`across document.open: ${outcome.filter((o) => o !== 'pending').length} of 20 settled`);
    expect(before).toEqual([]);
    expect(outcome).toEqual(new Array(20).fill('answered ""'));
    expect(await app.browser.execute(() => document.getElementById('reopened')?.textContent)).toBe('reopened');
  });

  // While document.open() is left unclosed there is no root element, so no start-up script runs
  // again; and a second open() of the emptied document drops the listeners once more without
  // changing the document at all. Calls made before, between and after are answered, the cheap
  // ones while the slow ones still wait in the host.
  it('settles calls while the page leaves document.open() unclosed, also after opening the emptied document again', async () => {
    const fifo = slowFile(app, 'unclosed-open.fifo');
    const early = (await app.browser
      .executeAsync((p: string, pageWait: number, done: (r: unknown) => void) => {
      const w = window as unknown as Record<string, unknown> & { __VELMORA_IPC__: Ipc };
      const ipc = w.__VELMORA_IPC__;
      const outcome: string[] = [];
      w.__e2eUnclosed = outcome;
      const ask = (key: string, args: unknown, expected: unknown) => {
        const i = outcome.push('pending') - 1;
        return ipc.invoke(key, args).then(
          (v) => (outcome[i] = JSON.stringify(v) === JSON.stringify(expected) ? 'answered' : `answered ${JSON.stringify(v)}`),
          (e: unknown) => (outcome[i] = `refused: ${e instanceof Error ? e.message : String(e)}`),
        );
      };
      const slow = () => ask('plugin:fs|read_text_file', { path: p }, '');
      const cheap = () => ask('plugin:app|version', {}, '0.1.0');
      // Both waits below share the script's own deadline, so that it still reports what it saw.
      const deadline = Date.now() + pageWait;
      const settled = (calls: Promise<unknown>[]) =>
        Promise.race([Promise.all(calls), new Promise((resolve) => setTimeout(resolve, Math.max(0, deadline - Date.now())))]);
      const run = async () => {
        for (let i = 0; i < 10; i++) slow();
        // Once this cheap call is answered, the slow ones are with the host.
        await ipc.invoke('plugin:app|version', {});
        // Made in the same task as open(), before it: sent only after the listeners are gone.
        const before = cheap();
        document.open();
        await settled([before, ...Array.from({ length: 5 }, cheap)]);
        // A later task: the document is empty now, and opening it again changes nothing in it.
        await new Promise((resolve) => setTimeout(resolve, 0));
        for (let i = 0; i < 5; i++) slow();
        document.open();
        await settled(Array.from({ length: 5 }, cheap));
        done({ readyState: document.readyState, root: document.documentElement, outcome: [...outcome] });
      };
      run().catch((e: unknown) => done(`failed: ${String(e)}`));
    }, fifo, E2E_PAGE_WAIT_MS)
      .catch((e: unknown) => `failed: ${String(e)}`)) as { readyState: string; root: unknown; outcome: string[] } | string;
    // The waiting reads are let go in any case: the host's workers are needed after this.
    const outcome = await settledOutcomes(app, fifo, '__e2eUnclosed');
    const count = (list: string[]) => `${list.filter((o) => o !== 'pending').length} of ${list.length} settled`;
    console.log(
      `document.open() unclosed: ${typeof early === 'string' ? early : count(early.outcome)} before the slow reads were let go,` +
        ` ${count(outcome)} after`,
    );
    const wait = (n: number) => new Array(n).fill('pending');
    const done = (n: number) => new Array(n).fill('answered');
    expect(early).toEqual({
      readyState: 'loading',
      root: null,
      outcome: [...wait(10), ...done(6), ...wait(5), ...done(5)],
    });
    expect(outcome).toEqual(done(26));
    expect(await app.browser.execute(() => document.readyState)).toBe('loading');
    // Two waits in a row: the page script's, then the one for the slow reads.
  }, 2 * E2E_TEST_LIMIT_MS);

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
