import { createContext, useContext } from 'react';

export type Density = 'comfort' | 'pro';

export interface DensityContextValue {
  density: Density;
  setDensity: (next: Density) => void;
}

const noop = () => {};

export const DensityContext = createContext<DensityContextValue>({ density: 'comfort', setDensity: noop });

/** Comfort with a no-op setter when no provider is mounted. */
export function useDensity(): DensityContextValue {
  return useContext(DensityContext);
}

/** A component's own density wins over the context's. */
export function resolveDensity(own: Density | undefined, context: Density | undefined): Density {
  return own ?? context ?? 'comfort';
}
