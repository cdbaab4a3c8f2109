import { spawnSync } from 'node:child_process';
import { createHash, createPublicKey, verify } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startDevService, type DevService } from '../src/server';
import { generateSigningKey, publicKeyLine, secretKeyPem, thisArch, type SigningKey } from '../src/updateSigning';
import { call } from './http';

let service: DevService;
let dir: string;
let key: SigningKey;
let program: Buffer;
const CHECK = '/v1/desktop/update/linux/x86_64/0.1.0';

beforeAll(async () => {
  service = await startDevService({ port: 0, clock: () => Date.UTC(2026, 2, 1, 10, 0, 0) });
  dir = mkdtempSync(path.join(tmpdir(), 'velmora-updates-'));
  key = generateSigningKey();
  writeFileSync(path.join(dir, 'update-signing.key'), secretKeyPem(key));
  program = Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 7) & 0xff));
  writeFileSync(path.join(dir, 'velmora-desktop'), program);
});
afterAll(async () => {
  await service.close();
  rmSync(dir, { recursive: true, force: true });
});
afterEach(async () => {
  await call(service, 'POST', '/__control/reset');
});

function offer(kind: string, extra: Record<string, unknown> = {}) {
  return call(service, 'POST', '/__control/update', {
    body: { offer: kind, file: path.join(dir, 'velmora-desktop'), secretKeyFile: path.join(dir, 'update-signing.key'), ...extra },
  });
}

/** Checks a minisign signature text the way the program does; answers the failing step. */
function check(publicKey: string, signature: string, file: Buffer): 'ok' | 'other key' | 'file' | 'comment' {
  const [, sigLine, trusted, globalLine] = signature.split('\n');
  const pub = Buffer.from(publicKey, 'base64');
  const sig = Buffer.from(sigLine!, 'base64');
  if (!sig.subarray(2, 10).equals(pub.subarray(2, 10))) return 'other key';
  const ed = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: pub.subarray(10).toString('base64url') }, format: 'jwk' });
  const digest = createHash('blake2b512').update(file).digest();
  if (!verify(null, digest, ed, sig.subarray(10))) return 'file';
  const comment = trusted!.replace(/^trusted comment: /, '');
  const signed = Buffer.concat([sig.subarray(10), Buffer.from(comment)]);
  return verify(null, signed, ed, Buffer.from(globalLine!, 'base64')) ? 'ok' : 'comment';
}

describe('update endpoint', () => {
  it('offers nothing until the control API chooses an offer, and again after a reset', async () => {
    expect((await call(service, 'GET', CHECK)).status).toBe(204);
    expect((await offer('good')).status).toBe(201);
    expect((await call(service, 'GET', CHECK)).status).toBe(200);
    expect((await offer('none')).status).toBe(204);
    expect((await call(service, 'GET', CHECK)).status).toBe(204);
    await offer('good');
    await call(service, 'POST', '/__control/reset');
    expect((await call(service, 'GET', CHECK)).status).toBe(204);
  });

  it.each([
    { kind: 'good', version: '0.2.0', signed: '0.2.0', served: 'same', signature: 'ok' },
    { kind: 'tampered', version: '0.2.0', signed: '0.2.0', served: 'one byte changed', signature: 'file' },
    { kind: 'other-key', version: '0.2.0', signed: '0.2.0', served: 'same', signature: 'other key' },
    { kind: 'older', version: '0.0.1', signed: '0.0.1', served: 'same', signature: 'ok' },
    // A genuine release replayed under a newer version.
    { kind: 'good', extra: { version: '0.3.0', signedVersion: '0.1.0' }, version: '0.3.0', signed: '0.1.0', served: 'same', signature: 'ok' },
  ])('serves the $kind offer of $version signed as $signed', async ({ kind, extra, version, signed, served, signature }) => {
    await offer(kind, extra);
    const record = await call(service, 'GET', CHECK);
    expect(record.json).toEqual({
      version,
      notes: expect.any(String),
      pub_date: '2026-03-01T10:00:00.000Z',
      url: `${service.origin}/v1/desktop/update-files/velmora-desktop`,
      signature: expect.stringMatching(/^untrusted comment: .*\n[A-Za-z0-9+/=]+\ntrusted comment: .*\n[A-Za-z0-9+/=]+\n$/),
    });
    expect(record.json.signature.split('\n')[2]).toBe(`trusted comment: version=${signed} platform=linux arch=${thisArch()}`);

    const download = await fetch(record.json.url);
    expect(download.headers.get('content-type')).toBe('application/octet-stream');
    const bytes = Buffer.from(await download.arrayBuffer());
    const changed = [...bytes].filter((b, i) => b !== program[i]).length;
    expect(bytes.length).toBe(program.length);
    expect(changed).toBe(served === 'same' ? 0 : 1);
    expect(check(publicKeyLine(key), record.json.signature, bytes)).toBe(signature);
  });

  it('signs in the form the minisign tool verifies', async () => {
    await offer('good');
    const record = await call(service, 'GET', CHECK);
    writeFileSync(path.join(dir, 'velmora-desktop.minisig'), record.json.signature);
    const minisign = (publicKey: string) =>
      spawnSync('minisign', ['-V', '-P', publicKey, '-m', path.join(dir, 'velmora-desktop')], { encoding: 'utf8' });
    const good = minisign(publicKeyLine(key));
    expect(good.error, 'minisign must be installed (scripts/bootstrap)').toBeUndefined();
    expect(good.status, good.stderr).toBe(0);
    expect(good.stdout).toContain(`Trusted comment: version=0.2.0 platform=linux arch=${thisArch()}`);
    expect(minisign(publicKeyLine(generateSigningKey())).status).not.toBe(0);
  });

  it('refuses an offer it cannot make and an unknown download', async () => {
    const missing = await call(service, 'POST', '/__control/update', {
      body: { offer: 'good', file: path.join(dir, 'no-such-file'), secretKeyFile: path.join(dir, 'update-signing.key') },
    });
    expect(missing.status).toBe(400);
    expect(missing.json.error).toContain('no-such-file');
    expect((await call(service, 'POST', '/__control/update', { body: { offer: 'broken' } })).status).toBe(400);
    expect((await call(service, 'GET', '/v1/desktop/update-files/velmora-desktop')).status).toBe(404);
  });
});
