// What a screen test needs around a page: the query cache and the catalogues, and a service
// whose answers the test chooses.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { I18nProvider, type DesktopLocale } from '../src/i18n';
import { createLocaleStore } from '../src/i18n/localeStore';

/** Renders `ui` with a fresh cache (no retries) in `locale`; answers the cache. */
export function renderScreen(ui: ReactElement, locale: DesktopLocale = 'en'): QueryClient {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <I18nProvider store={createLocaleStore(locale)}>{ui}</I18nProvider>
    </QueryClientProvider>,
  );
  return client;
}

export type ServiceReply = { status: number; body: unknown };

/**
 * Replaces fetch by a service that answers each request with `answer` (a promise keeps it
 * waiting). `requests` lists what was asked, as path below /v1 and query.
 */
export function stubService(answer: (url: URL) => ServiceReply | Promise<ServiceReply>): { requests: string[] } {
  const requests: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string) => {
      const url = new URL(input);
      requests.push(url.pathname.replace(/^\/v1/, '') + url.search);
      const reply = await answer(url);
      return new Response(JSON.stringify(reply.body), { status: reply.status });
    }),
  );
  return { requests };
}
