// A stand-in of an error-monitoring service on the loopback interface: it takes the envelopes
// that the monitoring client posts and keeps them, as sent, for the test to read.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export type Envelope = {
  /** The request path, query included. */
  url: string;
  /** The body as sent. */
  raw: string;
  /** The items: their headers and payloads, payloads parsed where they are JSON. */
  items: { type: string; payload: unknown }[];
};

export type Collector = {
  envelopes: () => Envelope[];
  /** The payloads of the items of type "event". */
  events: () => Record<string, unknown>[];
  close: () => Promise<void>;
};

function parse(raw: string): Envelope['items'] {
  // Envelope: a header line, then per item a header line and a payload line.
  const lines = raw.split('\n');
  const items: Envelope['items'] = [];
  for (let i = 1; i + 1 < lines.length; i += 2) {
    let header: { type?: string } = {};
    try {
      header = JSON.parse(lines[i]!) as { type?: string };
    } catch {
      break;
    }
    let payload: unknown = lines[i + 1];
    try {
      payload = JSON.parse(lines[i + 1]!);
    } catch {
      /* not JSON: kept as text */
    }
    items.push({ type: header.type ?? '', payload });
  }
  return items;
}

/** Listens on 127.0.0.1:`port`, the port of the program's monitoring key. */
export async function startCollector(port: number): Promise<Collector> {
  const received: Envelope[] = [];
  const server = http.createServer((req, res) => {
    // The interface posts from its own origin; a real service answers such requests.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.setHeader('Access-Control-Allow-Headers', '*');
      res.writeHead(204).end();
      return;
    }
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      received.push({ url: req.url ?? '', raw, items: parse(raw) });
      res.writeHead(200, { 'content-type': 'application/json' }).end('{}');
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
  if ((server.address() as AddressInfo).port !== port) throw new Error('the collector is not on its port');
  return {
    envelopes: () => [...received],
    events: () =>
      received.flatMap((e) =>
        e.items.filter((i) => i.type === 'event').map((i) => i.payload as Record<string, unknown>),
      ),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
