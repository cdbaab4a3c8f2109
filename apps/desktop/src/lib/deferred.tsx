import { lazy, useState, type ComponentType } from 'react';

export interface Deferred<P> {
  /** Renders the component, loading its module first when that has not happened yet. */
  Component: ComponentType<P>;
  /** Starts loading the module; resolves once it is there. */
  preload: () => Promise<unknown>;
}

/**
 * A component whose module is a chunk of its own, loaded on first use (inside a Suspense
 * boundary) or earlier through `preload`. Once loaded it renders at once, without suspending,
 * so a preloaded screen shows no empty frame.
 */
export function deferred<P extends object>(load: () => Promise<ComponentType<P>>): Deferred<P> {
  let loaded: ComponentType<P> | undefined;
  let pending: Promise<ComponentType<P>> | undefined;
  const preload = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = undefined; // a later use tries again
        throw error;
      },
    ));
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  function Component(props: P) {
    // Chosen once per mount: swapping the type later would remount the screen.
    const [Chosen] = useState<ComponentType<P>>(() => loaded ?? Lazy);
    return <Chosen {...props} />;
  }
  return { Component, preload };
}
