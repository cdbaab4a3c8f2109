// The Kopia side-car beside the program, driven from a test: snapshots for restore tests,
// folder trees to compare, and the native folder picker answered with xdotool.
import { execFile } from 'node:child_process';
import { lstatSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { E2E_WAIT_MS } from './limits';
import { DESKTOP_BINARY } from './paths';

const run = promisify(execFile);

/** The Kopia executable that the program runs (the stand-in in test builds). */
export const KOPIA_BINARY = path.join(path.dirname(DESKTOP_BINARY), 'kopia');

/** Runs Kopia with the password only in its environment. */
export async function kopia(configFile: string, password: string, args: string[]): Promise<string> {
  const { stdout } = await run(KOPIA_BINARY, ['--config-file', configFile, ...args], {
    env: { ...process.env, KOPIA_PASSWORD: password },
    maxBuffer: 64 << 20,
    timeout: 300_000,
  });
  return stdout;
}

/** Snapshots a folder into the repository that `configFile` names; answers the snapshot id. */
export async function createSnapshot(configFile: string, password: string, folder: string): Promise<string> {
  const id = (await kopia(configFile, password, ['snapshot', 'create', folder])).trim();
  if (!/^\S+$/.test(id)) throw new Error(`Kopia printed no snapshot id: ${JSON.stringify(id)}`);
  return id;
}

/** Deterministic bytes, so a tree can be built again and compared. */
export function patternBytes(size: number, seed: number): Buffer {
  const out = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

/** Writes files (relative path -> content) below `root`. */
export function writeTree(root: string, files: Record<string, Buffer | string>) {
  for (const [rel, content] of Object.entries(files)) {
    const full = path.join(root, rel);
    mkdirSync(path.dirname(full), { recursive: true });
    writeFileSync(full, content);
  }
}

export type TreeEntry = { bytes: Buffer; mtimeMs: number; mode: number };

/** Every file below `root` by relative path; folders only through their files. */
export function readTree(root: string): Map<string, TreeEntry> {
  const found = new Map<string, TreeEntry>();
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const st = lstatSync(full);
      if (st.isDirectory()) walk(full);
      else found.set(path.relative(root, full), { bytes: readFileSync(full), mtimeMs: st.mtimeMs, mode: st.mode & 0o777 });
    }
  };
  walk(root);
  return found;
}

/** Differences in names or bytes between two trees, as readable lines; empty when equal. */
export function treeDifferences(expected: string, actual: string): string[] {
  const a = readTree(expected);
  const b = readTree(actual);
  const lines: string[] = [];
  for (const [rel, entry] of a) {
    const other = b.get(rel);
    if (!other) lines.push(`missing ${rel}`);
    else if (!entry.bytes.equals(other.bytes)) lines.push(`different ${rel}`);
  }
  for (const rel of b.keys()) if (!a.has(rel)) lines.push(`extra ${rel}`);
  return lines;
}

export function isEmptyFolder(dir: string): boolean {
  return statSync(dir).isDirectory() && readdirSync(dir).length === 0;
}

// xdotool matches window names as bytes; letters outside ASCII match as any run.
function titlePattern(title: string): string {
  return `^${[...title].map((c) => (/[A-Za-z0-9 ]/.test(c) ? c : '.*')).join('')}$`;
}

/**
 * Answers the native folder picker titled `title` by typing `folder` into its location
 * field; `whileOpen` runs once the picker is shown. A picker that was just opened may not take
 * keys yet, so the answer is typed again while the window stays, until a wait's limit.
 */
export async function answerFolderPicker(
  display: string,
  title: string,
  folder: string,
  whileOpen?: () => Promise<void>,
) {
  const env = { ...process.env, DISPLAY: display };
  const pattern = titlePattern(title);
  const find = async (sync: boolean) => {
    const args = ['search', ...(sync ? ['--sync'] : []), '--onlyvisible', '--name', pattern];
    const { stdout } = await run('xdotool', args, { env, timeout: E2E_WAIT_MS }).catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean);
  };
  const deadline = Date.now() + E2E_WAIT_MS;
  let lastError: unknown = new Error(`the folder picker titled "${title}" never took the answer`);
  for (let attempt = 0; attempt === 0 || Date.now() < deadline; attempt += 1) {
    const ids = await find(attempt === 0);
    if (ids.length === 0) {
      if (attempt === 0) throw new Error(`no folder picker titled "${title}" appeared`);
      return;
    }
    if (attempt === 0) await whileOpen?.();

    try {
      const id = ids.at(-1)!;
      await run('xdotool', ['windowfocus', '--sync', id], { env, timeout: 10_000 });
      // The picker opens on "Recent", where a typed location is not taken: go home first.
      await run('xdotool', ['key', '--clearmodifiers', 'alt+Home'], { env, timeout: 10_000 });
      await run('xdotool', ['key', '--clearmodifiers', 'ctrl+l', 'ctrl+a'], { env, timeout: 10_000 });
      // Typed with a closing "/", the location field may offer a child's name inline, as
      // selected text after the cursor; Delete drops that offer (and does nothing without
      // one), so Return chooses the folder itself.
      await run('xdotool', ['type', '--delay', '15', `${folder.replace(/\/+$/, '')}/`], { env, timeout: 30_000 });
      await new Promise((r) => setTimeout(r, 300));
      await run('xdotool', ['key', 'Delete'], { env, timeout: 10_000 });
      await new Promise((r) => setTimeout(r, 300));
      await run('xdotool', ['key', 'Return'], { env, timeout: 10_000 });
    } catch (e) {
      lastError = e;
    }
    // A window that stays this long did not take the keys: they are typed again. Typing into
    // one that is closing after all does no harm.
    const retypeAt = Math.min(Date.now() + 10_000, deadline);
    while (Date.now() < retypeAt) {
      if ((await find(false)).length === 0) return;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  throw lastError;
}
