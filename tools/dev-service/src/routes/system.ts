import type { Route } from '../router';

export const systemRoutes: Route[] = [
  { method: 'GET', pattern: '/v1/health', auth: false, handle: () => ({ status: 200, body: { status: 'ok' } }) },
];
