import { z } from 'zod';
import { parseWith, queryObject, requireFound, type Route } from '../router';

const listQuerySchema = z.object({
  limit: z.coerce.number().int().min(1).max(100).default(20),
  only_unread: z.enum(['true', 'false']).optional(),
});

export const notificationRoutes: Route[] = [
  {
    method: 'GET',
    pattern: '/v1/notifications',
    auth: true,
    handle: ({ query, member, state }) => {
      const q = parseWith(listQuerySchema, queryObject(query), 'query');
      const mine = [...state.notifications.values()]
        .filter((n) => n.account_id === member.account.id && (n.user_id === null || n.user_id === member.user.id))
        .sort((a, b) => b.created_at.localeCompare(a.created_at));
      const unread = mine.filter((n) => n.read_at === null);
      const data = (q.only_unread === 'true' ? unread : mine).slice(0, q.limit);
      return { status: 200, body: { data, unread_count: unread.length } };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/notifications/:id/read',
    auth: true,
    handle: ({ params, member, state }) => {
      const found = state.notifications.get(params.id ?? '');
      const n = requireFound(
        found && found.account_id === member.account.id ? found : undefined,
        'NOTIFICATION_NOT_FOUND',
        'Bildirim',
      );
      if (n.read_at === null) n.read_at = state.nowIso();
      return { status: 204 };
    },
  },
];
