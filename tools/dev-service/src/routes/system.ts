import type { Route } from '../router';

export const systemRoutes: Route[] = [
  { method: 'GET', pattern: '/v1/health', auth: false, handle: () => ({ status: 200, body: { status: 'ok' } }) },
  // The update check: no update is offered by this service.
  {
    method: 'GET',
    pattern: '/v1/desktop/update/:target/:arch/:currentVersion',
    auth: false,
    handle: () => ({ status: 204 }),
  },
];
