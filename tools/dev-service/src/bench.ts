// Throughput on loopback: signed-in job-list requests from 32 concurrent clients.
import { startDevService } from './server';

const TOTAL = Number(process.env.BENCH_REQUESTS ?? 20_000);
const CONCURRENCY = 32;

const service = await startDevService({ port: 0 });
const login = await fetch(`${service.baseUrl}/auth/login`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email: service.credentials.email, password: service.credentials.password }),
});
const { access_token: token } = (await login.json()) as { access_token: string };

let sent = 0;
let failed = 0;
const started = performance.now();
await Promise.all(
  Array.from({ length: CONCURRENCY }, async () => {
    while (sent < TOTAL) {
      sent++;
      const res = await fetch(`${service.baseUrl}/backup-jobs?enabled=true&limit=200`, {
        headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' },
      });
      await res.arrayBuffer();
      if (res.status !== 200) failed++;
    }
  }),
);
const seconds = (performance.now() - started) / 1000;
console.log(`${TOTAL} requests in ${seconds.toFixed(2)} s: ${Math.round(TOTAL / seconds)} requests/s, ${failed} failed`);
await service.close();
