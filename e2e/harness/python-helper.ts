// Small Python programs of the harness (Debian's interpreter: the one with the GObject
// bindings). Each reads stdin and ends when it closes, so none outlives its test.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { REPO_ROOT } from './paths';

export type PythonHelper = {
  /** The complete lines written to stdout so far. */
  lines: () => string[];
  /** Everything written to stdout and stderr, for failure messages. */
  output: () => string;
  send: (line: string) => void;
  stop: () => Promise<void>;
};

export function startPythonHelper(script: string, env: Record<string, string>): PythonHelper {
  const child = spawn('/usr/bin/python3', [path.join(REPO_ROOT, 'e2e/harness', script)], {
    // No __pycache__ in the checkout.
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', PYTHONDONTWRITEBYTECODE: '1', ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  let stdout = '';
  child.stdout.on('data', (d: Buffer) => {
    output += d.toString();
    stdout += d.toString();
  });
  child.stderr.on('data', (d: Buffer) => (output += d.toString()));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  return {
    lines: () => stdout.split('\n').slice(0, -1).filter((l) => l.trim() !== ''),
    output: () => output,
    send: (line) => void child.stdin.write(`${line}\n`),
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
    },
  };
}
