// The real program under Xvfb: the embedded entry document and the policy it is served with.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { E2E_PAGE_WAIT_MS } from '../harness/limits';

// A loopback server outside the page's policy: anything that reaches it was let through.
function startOutsideServer() {
  const requests: string[] = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url ?? '');
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/gif' });
    res.end(Buffer.from('R0lGODlhAQABAAAAACwAAAAAAQABAAA=', 'base64'));
  });
  return new Promise<{ origin: string; requests: string[]; close: () => void }>((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      resolve({ origin: `http://127.0.0.1:${port}`, requests, close: () => server.close() });
    }),
  );
}

describe('the desktop window', () => {
  let app: App;
  let outside: Awaited<ReturnType<typeof startOutsideServer>>;

  beforeAll(async () => {
    outside = await startOutsideServer();
    app = await launchApp();
    await waitForInterface(app.browser);
  });
  afterAll(async () => {
    await app?.stop();
    outside?.close();
  });

  it('shows the embedded entry document titled Velmora', async () => {
    const { browser } = app;
    expect(await browser.getTitle()).toBe('Velmora');
    expect(await browser.getUrl()).toBe('velmora://localhost/index.html');
    // The entry document as served (the running interface may change the live DOM).
    const served = await browser.executeAsync((done: (r: unknown) => void) => {
      fetch('/index.html')
        .then((r) => r.text())
        .then((text) => {
          const doc = new DOMParser().parseFromString(text, 'text/html');
          const scripts = [...doc.querySelectorAll('script')];
          const sheets = [...doc.querySelectorAll('link[rel="stylesheet"]')];
          done({
            lang: doc.documentElement.lang,
            charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
            title: doc.title,
            scripts: scripts.map((s) => `${s.type} ${s.hasAttribute('src')} ${s.getAttribute('crossorigin')}`),
            sheets: sheets.map((l) => l.getAttribute('crossorigin')),
            styles: doc.querySelectorAll('style').length,
            root: doc.getElementById('root')?.innerHTML,
          });
        });
    });
    expect(served).toEqual({
      lang: 'tr',
      charset: 'UTF-8',
      title: 'Velmora',
      scripts: ['module true '],
      sheets: [''],
      styles: 0,
      root: '',
    });
  });

  it('opens at 1100 x 720 and keeps its minimum size of 960 x 600', async () => {
    const { browser } = app;
    expect(await browser.getWindowRect()).toMatchObject({ width: 1100, height: 720 });
    await browser.setWindowRect(null, null, 500, 300);
    await browser.pause(300);
    const small = await browser.getWindowRect();
    expect(small.width).toBeGreaterThanOrEqual(960);
    expect(small.height).toBeGreaterThanOrEqual(600);
    await browser.setWindowRect(null, null, 1100, 720);
  });

  it('gives WebDriver a screenshot that shows the painted interface', async () => {
    const { browser } = app;
    await browser.$('form').waitForDisplayed();
    // Two frames, so the screenshot holds what the last DOM change painted.
    await browser.executeAsync((done: () => void) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const file = join(mkdtempSync(join(tmpdir(), 'velmora-shot-')), 'window.png');
    writeFileSync(file, Buffer.from(await browser.takeScreenshot(), 'base64'));
    // A blank or single-colour page has a handful of colours; rendered text has many shades.
    const colours = Number(execFileSync('identify', ['-format', '%k', file], { encoding: 'utf8' }));
    rmSync(dirname(file), { recursive: true, force: true });
    expect(colours).toBeGreaterThan(32);
  });

  it('refuses an inline script while inline style attributes apply', async () => {
    const result = await app.browser.executeAsync((limit: number, done: (r: unknown) => void) => {
      const violations: string[] = [];
      const w = window as unknown as { inlineRan?: boolean };
      const box = document.createElement('div');
      box.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.appendChild(box);
      const report = () => done({ ran: w.inlineRan === true, colour: getComputedStyle(box).color, violations });
      // Reported once the script's refusal is: an inline script would have run on insertion.
      const timer = setTimeout(report, limit);
      document.addEventListener('securitypolicyviolation', (e) => {
        violations.push(e.effectiveDirective);
        if (e.effectiveDirective.startsWith('script-src')) {
          clearTimeout(timer);
          report();
        }
      });
      const script = document.createElement('script');
      script.textContent = 'window.inlineRan = true;';
      document.body.appendChild(script);
    }, E2E_PAGE_WAIT_MS);
    expect(result).toMatchObject({ ran: false, colour: 'rgb(1, 2, 3)' });
    expect((result as { violations: string[] }).violations.some((d) => d.startsWith('script-src'))).toBe(true);
  });

  it('blocks fetches and images outside the policy and loads data: images', async () => {
    const result = await app.browser.executeAsync(
      (origin: string, done: (r: unknown) => void) => {
        const image = (src: string) =>
          new Promise<string>((resolve) => {
            const img = new Image();
            img.onload = () => resolve(`loaded ${img.naturalWidth}x${img.naturalHeight}`);
            img.onerror = () => resolve('blocked');
            img.src = src;
          });
        const attempt = (url: string) =>
          fetch(url).then(
            (r) => `status ${r.status}`,
            (e: Error) => `failed ${e.name}`,
          );
        Promise.all([
          attempt(`${origin}/outside`),
          attempt('/index.html'),
          image(`${origin}/outside.gif`),
          image('data:image/gif;base64,R0lGODlhAQABAAAAACwAAAAAAQABAAA='),
        ]).then(([outsideFetch, selfFetch, outsideImage, dataImage]) =>
          done({ outsideFetch, selfFetch, outsideImage, dataImage }),
        );
      },
      outside.origin,
    );
    expect(result).toEqual({
      outsideFetch: 'failed TypeError',
      selfFetch: 'status 200',
      outsideImage: 'blocked',
      dataImage: 'loaded 1x1',
    });
    expect(outside.requests).toEqual([]);
  });

  it('never navigates the main frame away from the app', async () => {
    const { browser } = app;
    await browser.execute((origin: string) => {
      (window as unknown as { marker: number }).marker = 7;
      window.location.href = `${origin}/elsewhere`;
    }, outside.origin);
    await browser.waitUntil(async () => app.output().includes('navigation away from the app refused'), {
      timeoutMsg: `no refusal in the log:\n${app.output()}`,
    });
    expect(await browser.getUrl()).toBe('velmora://localhost/index.html');
    expect(await browser.execute(() => (window as unknown as { marker: number }).marker)).toBe(7);
    expect(outside.requests).toEqual([]);
  });
});

describe('the web view data', () => {
  it('keeps local storage between runs', async () => {
    const first = await launchApp();
    let home = first.home;
    try {
      await waitForInterface(first.browser);
      await first.browser.execute(() => localStorage.setItem('velmora.e2e', 'kept'));
    } finally {
      await first.stop({ keepHome: true });
    }
    const second = await launchApp({ home });
    try {
      await waitForInterface(second.browser);
      expect(await second.browser.execute(() => localStorage.getItem('velmora.e2e'))).toBe('kept');
    } finally {
      home = second.home;
      await second.stop();
    }
  });
});
