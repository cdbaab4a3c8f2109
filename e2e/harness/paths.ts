import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const REPO_ROOT = path.resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');

/** The program under test: the release build unless VELMORA_DESKTOP_BINARY names another. */
export const DESKTOP_BINARY =
  process.env.VELMORA_DESKTOP_BINARY ?? path.join(REPO_ROOT, 'build/native/velmora-desktop');
