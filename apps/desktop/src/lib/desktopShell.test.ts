import { afterEach, describe, expect, it } from 'vitest';
import { getAppDataDir, joinPath, NOT_DESKTOP, openStore, pickDirectory } from './desktopShell';
import { installBridge, removeBridge } from '../host/testBridge';
import { isDesktopShell } from './env';

afterEach(removeBridge);

describe('outside the desktop host', () => {
  it('every wrapper fails with the NOT_DESKTOP text', async () => {
    expect(isDesktopShell()).toBe(false);
    expect(NOT_DESKTOP).toMatch(/^Bu işlem sadece desktop uygulamasında çalışır \(.+\)$/);
    for (const call of [() => pickDirectory(), () => getAppDataDir(), () => joinPath('a', 'b'), () => openStore('x.json')]) {
      await expect(call()).rejects.toThrow(new Error(NOT_DESKTOP));
    }
  });
});

describe('inside the desktop host', () => {
  it('pickDirectory asks for one folder with the default title and maps the answers', async () => {
    const answers: unknown[] = ['/home/u/Belgeler', null, ['/a', '/b']];
    const calls: unknown[] = [];
    installBridge({
      'plugin:dialog|open': (args) => {
        calls.push(args);
        return answers.shift();
      },
    });
    expect(isDesktopShell()).toBe(true);
    await expect(pickDirectory()).resolves.toBe('/home/u/Belgeler');
    await expect(pickDirectory({ title: 'Hedef', defaultPath: '/tmp' })).resolves.toBeNull();
    await expect(pickDirectory()).resolves.toBeNull();
    expect(calls[0]).toEqual({ options: { directory: true, multiple: false, title: 'Klasör seç' } });
    expect(calls[1]).toEqual({ options: { directory: true, multiple: false, title: 'Hedef', defaultPath: '/tmp' } });
  });

  it('getAppDataDir and joinPath send the path records', async () => {
    const bridge = installBridge({
      'plugin:path|resolve_directory': (a) => (a.directory === 14 ? '/home/u/.local/share/com.velmora.desktop' : null),
      'plugin:path|join': (a) => (a.paths as string[]).join('/'),
    });
    await expect(getAppDataDir()).resolves.toBe('/home/u/.local/share/com.velmora.desktop');
    await expect(joinPath('/a', 'Velmora', 'repo')).resolves.toBe('/a/Velmora/repo');
    expect(bridge.invoke).toHaveBeenCalledWith('plugin:path|join', { paths: ['/a', 'Velmora', 'repo'] });
  });

  it('a store handle saves after every change and reads only existing keys', async () => {
    const file: Record<string, unknown> = {};
    const memory: Record<string, unknown> = {};
    const log: string[] = [];
    const bridge = installBridge({
      'plugin:store|load': (a) => {
        log.push(`load ${String(a.path)} ${'options' in a ? 'with options' : ''}`.trim());
        return 3;
      },
      'plugin:store|get': (a) => [memory[a.key as string] ?? null, (a.key as string) in memory],
      'plugin:store|set': (a) => {
        log.push(`set ${String(a.key)}`);
        memory[a.key as string] = a.value;
        return null;
      },
      'plugin:store|delete': (a) => {
        log.push(`delete ${String(a.key)}`);
        const had = (a.key as string) in memory;
        delete memory[a.key as string];
        return had;
      },
      'plugin:store|save': (a) => {
        log.push(`save ${String(a.rid)}`);
        Object.keys(file).forEach((k) => delete file[k]);
        Object.assign(file, memory);
        return null;
      },
    });
    const store = await openStore('velmora.settings.json');
    await expect(store.get('locale')).resolves.toBeUndefined();
    await store.set('locale', 'en');
    expect(file).toEqual({ locale: 'en' });
    await store.set('flag', false);
    await expect(store.get('flag')).resolves.toBe(false);
    await expect(store.delete('locale')).resolves.toBe(true);
    expect(file).toEqual({ flag: false });
    expect(log).toEqual(['load velmora.settings.json', 'set locale', 'save 3', 'set flag', 'save 3', 'delete locale', 'save 3']);
    expect(bridge.invoke).toHaveBeenCalledWith('plugin:store|get', { rid: 3, key: 'locale' });
  });

  it('passes host failures on unchanged', async () => {
    installBridge({});
    await expect(openStore('velmora.json')).rejects.toThrow(new Error('Command plugin:store|load not allowed by ACL'));
  });
});
