import { afterEach, describe, expect, it, vi } from 'vitest';
import { deriveMasterKeyInWorker, type DerivationWorker } from '../src/master-key-client.browser';
import { deriveMasterKey, yieldForFrame, type MasterKdfParams } from '../src/master-key.browser';
import { serveMasterKeyRequest, type MasterKeyRequest } from '../src/master-key.worker';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const salt = new TextEncoder().encode('velmora-salt-16b');
const params: MasterKdfParams = { algorithm: 'argon2id', m: 64, t: 3, p: 1, version: 1 };
// From the reference implementation (see master-key.test.ts).
const KEY = '2aa42bfcdddb048349073a4250cec182f4bfd5fcbbaf0f6c80632dce5aa5e33e';

/**
 * A worker in this thread: messages cross by structured cloning with their transfer lists, as
 * between threads, so a transferred buffer is gone on the sending side.
 */
class LoopbackWorker implements DerivationWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  received: MasterKeyRequest | undefined;
  sent: { kind: string; masterKey?: Uint8Array }[] = [];

  constructor(private readonly behaviour: 'serve' | 'fail-to-load' | 'crash-after-start' = 'serve') {}

  postMessage(message: unknown, transfer: Transferable[]) {
    const request = structuredClone(message, { transfer }) as MasterKeyRequest;
    this.received = request;
    setTimeout(() => {
      if (this.behaviour === 'fail-to-load') return this.fail();
      serveMasterKeyRequest(request, (reply, replyTransfer = []) => {
        this.sent.push(reply);
        const copy = structuredClone(reply, { transfer: replyTransfer });
        if (this.behaviour === 'crash-after-start' && reply.kind !== 'started') return;
        if (!this.terminated) this.onmessage?.({ data: copy } as MessageEvent);
      });
      if (this.behaviour === 'crash-after-start') this.fail();
    }, 0);
  }

  private fail() {
    if (!this.terminated) this.onerror?.(new Event('error', { cancelable: true }) as ErrorEvent);
  }

  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('deriveMasterKeyInWorker', () => {
  it('derives the same key in the worker, relays progress, and leaves no secret behind', async () => {
    const worker = new LoopbackWorker();
    const progress: number[] = [];
    const encode = vi.spyOn(TextEncoder.prototype, 'encode');
    const out = await deriveMasterKeyInWorker(
      { password: 'correct horse battery', salt, params, onProgress: (f) => progress.push(f) },
      () => worker,
    );
    const pagePassword = encode.mock.results[0]?.value as Uint8Array;
    encode.mockRestore();

    expect(hex(out.masterKey)).toBe(KEY);
    expect(out.params).toBe(params);
    expect(out.salt).toBe(salt);
    expect(worker.terminated).toBe(true);
    // The page handed its buffer over; the worker overwrote the bytes it received.
    expect(pagePassword.byteLength).toBe(0);
    expect(worker.received!.passwordBytes.every((b) => b === 0)).toBe(true);
    // The key's buffer moved to the page with the answer.
    expect(worker.sent.find((r) => r.kind === 'done')!.masterKey!.byteLength).toBe(0);
    // The first block and the end at least; in between, at most about one update per frame.
    expect(progress.length).toBeGreaterThanOrEqual(2);
    expect(progress[0]).toBeLessThan(1);
    expect(progress.every((f, i) => f > 0 && f <= 1 && (i === 0 || f >= progress[i - 1]!))).toBe(true);
    expect(progress.filter((f) => f === 1)).toHaveLength(1);
    expect(progress.at(-1)).toBe(1);
  });

  it.each([
    {
      name: 'the constructor throws',
      start: (): DerivationWorker => {
        throw new DOMException('refused by the page policy', 'SecurityError');
      },
    },
    { name: 'the worker fails before it answers', start: () => new LoopbackWorker('fail-to-load') },
  ])('derives on the page when $name', async ({ start }) => {
    const progress: number[] = [];
    const out = await deriveMasterKeyInWorker(
      { password: 'correct horse battery', salt, params, onProgress: (f) => progress.push(f) },
      start,
    );
    expect(hex(out.masterKey)).toBe(KEY);
    expect(progress.at(-1)).toBe(1);
  });

  it('fails, without a second try on the page, when the worker dies mid-way', async () => {
    const worker = new LoopbackWorker('crash-after-start');
    await expect(deriveMasterKeyInWorker({ password: 'x', salt, params }, () => worker)).rejects.toThrow(
      'the derivation worker failed',
    );
    expect(worker.terminated).toBe(true);
  });

  it('refuses bad input before a worker is started', async () => {
    const start = vi.fn(() => new LoopbackWorker());
    await expect(deriveMasterKeyInWorker({ password: '', salt, params }, start)).rejects.toThrow(
      'deriveMasterKey: parola boş olamaz',
    );
    await expect(deriveMasterKeyInWorker({ password: 'x', salt: new Uint8Array(15), params }, start)).rejects.toThrow(
      '(verilen: 15)',
    );
    expect(start).not.toHaveBeenCalled();
  });

  it("passes the worker's failure text through and ends the worker", async () => {
    const worker = new LoopbackWorker();
    // 1 KiB is below Argon2's minimum of 8 blocks for one lane.
    const tooSmall = { ...params, m: 1 };
    await expect(deriveMasterKeyInWorker({ password: 'x', salt, params: tooSmall }, () => worker)).rejects.toThrow();
    expect(worker.sent.at(-1)?.kind).toBe('failed');
    expect(worker.terminated).toBe(true);
  });
});

describe('derivation on the page', () => {
  it('lets a frame be produced between slices', async () => {
    let frames = 0;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) =>
      setTimeout(() => {
        frames++;
        callback(performance.now());
      }, 1),
    );
    const out = await deriveMasterKey({ password: 'correct horse battery', salt, params: { ...params, m: 8192 }, asyncTick: 1 });
    expect(out.masterKey).toHaveLength(32);
    expect(frames).toBeGreaterThan(1);
    // The stand-in scheduler is gone once no derivation runs.
    expect((globalThis as { scheduler?: unknown }).scheduler).toBeUndefined();
  });

  it('waits for no frame while the page is hidden', async () => {
    const frame = vi.fn();
    vi.stubGlobal('requestAnimationFrame', frame);
    vi.stubGlobal('document', { visibilityState: 'hidden' });
    await yieldForFrame();
    expect(frame).not.toHaveBeenCalled();
  });

  it('goes on when no frame comes, as in a window that is not shown', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const started = Date.now();
    await yieldForFrame();
    expect(Date.now() - started).toBeGreaterThanOrEqual(50);
  });
});
