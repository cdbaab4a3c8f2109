import { afterEach, describe, expect, it } from 'vitest';
import { Channel, invoke } from './core';
import { executeSidecar, spawnSidecar, type ChildEvent } from './shell';
import { installBridge, removeBridge } from './testBridge';

afterEach(removeBridge);

describe('invoke', () => {
  it('answers the host result and rejects with an Error carrying the host text', async () => {
    const bridge = installBridge({ 'plugin:app|version': () => '0.1.0' });
    await expect(invoke('plugin:app|version')).resolves.toBe('0.1.0');
    expect(bridge.invoke).toHaveBeenCalledWith('plugin:app|version', {});

    const refusal = invoke('plugin:fs|write_text_file', { path: '/x' });
    await expect(refusal).rejects.toBeInstanceOf(Error);
    await expect(refusal).rejects.toThrow(/^Command plugin:fs\|write_text_file not allowed by ACL$/);
  });

  it('turns a non-Error rejection of the bridge into an Error with that text', async () => {
    const bridge = installBridge();
    bridge.invoke.mockRejectedValueOnce('forbidden path: /etc');
    await expect(invoke('plugin:fs|mkdir')).rejects.toThrow(new Error('forbidden path: /etc'));
  });

  it('fails clearly without the bridge', async () => {
    await expect(invoke('plugin:app|name')).rejects.toThrow('host bridge is not available');
  });
});

describe('channels and the side-car runner', () => {
  it('sends the exact execute record', async () => {
    const seen: unknown[] = [];
    installBridge({
      'plugin:shell|execute': (args) => {
        seen.push(args);
        return { code: 0, signal: null, stdout: 'ok\n', stderr: '' };
      },
    });
    const out = await executeSidecar('binaries/kopia', ['--config-file', '/c f'], { KOPIA_PASSWORD: 'pw' });
    expect(out.stdout).toBe('ok\n');
    expect(seen).toEqual([
      { program: 'binaries/kopia', args: ['--config-file', '/c f'], options: { env: { KOPIA_PASSWORD: 'pw' }, sidecar: true } },
    ]);
  });

  it('passes the event channel by id and hands its messages on in order', async () => {
    let channelArg: unknown;
    const bridge = installBridge({
      'plugin:shell|spawn': (args) => {
        channelArg = args.onEvent;
        return 4242;
      },
    });
    const events: ChildEvent[] = [];
    const pid = await spawnSidecar('binaries/kopia', ['snapshot', 'restore'], {}, (e) => events.push(e));
    expect(pid).toBe(4242);
    expect(channelArg).toMatch(/^__CHANNEL__:\d+$/);
    const id = Number(String(channelArg).split(':')[1]);
    bridge.deliver(id, { event: 'Stdout', payload: 'line 1' });
    bridge.deliver(id, { event: 'Terminated', payload: { code: 0, signal: null } });
    expect(events.map((e) => e.event)).toEqual(['Stdout', 'Terminated']);
  });

  it('drops the channel when the spawn is refused', async () => {
    const bridge = installBridge();
    await expect(spawnSidecar('binaries/kopia', [], {}, () => {})).rejects.toThrow(
      'Command plugin:shell|spawn not allowed by ACL',
    );
    expect(bridge.unregisterChannel).toHaveBeenCalledTimes(1);
    expect(bridge.channels.size).toBe(0);
  });

  it('a channel serialises to its id', () => {
    installBridge();
    const c = new Channel<number>();
    expect(JSON.stringify({ c })).toBe(`{"c":"__CHANNEL__:${c.id}"}`);
  });
});
