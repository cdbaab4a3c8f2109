import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from './deferred';

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

function controlledLoad() {
  const loads: { resolve: (c: typeof Greeting) => void; reject: (e: Error) => void }[] = [];
  const load = vi.fn(
    () => new Promise<typeof Greeting>((resolve, reject) => loads.push({ resolve, reject })),
  );
  return { load, loads };
}

afterEach(cleanup);

describe('deferred', () => {
  it('loads on first use behind the Suspense fallback, once', async () => {
    const { load, loads } = controlledLoad();
    const { Component } = deferred(load);
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component name="Ayşe" />
        <Component name="Ali" />
      </Suspense>,
    );
    expect(screen.getByText('loading')).toBeInTheDocument();
    await act(async () => loads[0]!.resolve(Greeting));
    expect(screen.getByText('hello Ayşe')).toBeInTheDocument();
    expect(screen.getByText('hello Ali')).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('renders at once, without a fallback, once preloaded', async () => {
    const { load, loads } = controlledLoad();
    const { Component, preload } = deferred(load);
    const ready = preload();
    loads[0]!.resolve(Greeting);
    await ready;
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component name="Ayşe" />
      </Suspense>,
    );
    expect(screen.getByText('hello Ayşe')).toBeInTheDocument();
    expect(screen.queryByText('loading')).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('loads again after a failed preload', async () => {
    const { load, loads } = controlledLoad();
    const { preload } = deferred(load);
    const first = preload();
    loads[0]!.reject(new Error('chunk missing'));
    await expect(first).rejects.toThrow('chunk missing');
    const second = preload();
    loads[1]!.resolve(Greeting);
    await expect(second).resolves.toBe(Greeting);
    expect(load).toHaveBeenCalledTimes(2);
  });
});
