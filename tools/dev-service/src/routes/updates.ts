import { readFileSync } from 'node:fs';
import path from 'node:path';
import { z } from 'zod';
import type { Route } from '../router';
import { requireFound } from '../router';
import type { ServiceState, UpdateOffer } from '../state';
import { generateSigningKey, signFile, signingKeyFromPem } from '../updateSigning';

const DOWNLOAD_PREFIX = '/v1/desktop/update-files/';

export const updateRoutes: Route[] = [
  // The update check: 204 while nothing is offered, else the update record.
  {
    method: 'GET',
    pattern: '/v1/desktop/update/:target/:arch/:currentVersion',
    auth: false,
    handle: (ctx) => {
      const offer = ctx.state.updateOffer;
      if (!offer) return { status: 204 };
      return {
        status: 200,
        body: {
          version: offer.version,
          notes: offer.notes,
          pub_date: offer.pubDate,
          url: `http://${ctx.headers.host ?? '127.0.0.1'}${DOWNLOAD_PREFIX}${encodeURIComponent(offer.fileName)}`,
          signature: offer.signature,
        },
      };
    },
  },
  {
    method: 'GET',
    pattern: `${DOWNLOAD_PREFIX}:name`,
    auth: false,
    handle: (ctx) => {
      const offer = ctx.state.updateOffer;
      const found = offer && offer.fileName === ctx.params.name ? offer : undefined;
      const file = requireFound(found, 'UPDATE_FILE_NOT_FOUND', 'Güncelleme dosyası');
      return { status: 200, raw: { bytes: file.bytes, contentType: 'application/octet-stream' } };
    },
  },
];

const offerSchema = z.discriminatedUnion('offer', [
  z.object({ offer: z.literal('none') }),
  z.object({
    offer: z.enum(['good', 'tampered', 'other-key', 'older']),
    /** The program to offer. */
    file: z.string().min(1),
    /** The update-signing secret key (PEM) whose public key the program under test carries. */
    secretKeyFile: z.string().min(1),
    version: z.string().min(1).optional(),
    /** The version the signature names, when it is not the offered one (a replayed release). */
    signedVersion: z.string().min(1).optional(),
    /** The architecture the signature names (default: this machine's). */
    arch: z.string().min(1).optional(),
    notes: z.string().optional(),
  }),
]);

/** Chooses what the update endpoint offers (control API). */
export function setUpdateOffer(state: ServiceState, body: unknown): UpdateOffer | null {
  const input = offerSchema.parse(body);
  if (input.offer === 'none') {
    state.updateOffer = null;
    return null;
  }
  const bytes = readFileSync(input.file);
  const fileName = path.basename(input.file);
  const key =
    input.offer === 'other-key' ? generateSigningKey() : signingKeyFromPem(readFileSync(input.secretKeyFile, 'utf8'));
  const version = input.version ?? (input.offer === 'older' ? '0.0.1' : '0.2.0');
  const signature = signFile(key, bytes, { version: input.signedVersion ?? version, arch: input.arch });
  let served = bytes;
  if (input.offer === 'tampered') {
    // Signed as it was, served with one byte changed.
    served = Buffer.from(bytes);
    const at = Math.floor(served.length / 2);
    served[at] = served[at]! ^ 0x01;
  }
  state.updateOffer = {
    version,
    notes: input.notes ?? 'Geliştirme servisinin test güncellemesi',
    pubDate: state.nowIso(),
    fileName,
    bytes: served,
    signature,
  };
  return state.updateOffer;
}
