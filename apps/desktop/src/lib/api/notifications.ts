import type { NotificationsFeed } from '@velmora/shared';
import { apiFetch } from './client';
import { buildQuery, segment } from './query';

export type ListNotificationsParams = { limit?: number; onlyUnread?: boolean };

/** The feed is taken as the service sends it, without validation. */
export async function listNotifications(accessToken: string, params: ListNotificationsParams = {}): Promise<NotificationsFeed> {
  const qs = buildQuery([
    ['limit', params.limit ? params.limit : undefined],
    ['only_unread', params.onlyUnread === true ? true : undefined],
  ]);
  return apiFetch<NotificationsFeed>(`/notifications${qs}`, { accessToken });
}

export async function markNotificationRead(accessToken: string, notificationId: string): Promise<void> {
  await apiFetch(`/notifications/${segment(notificationId)}/read`, { method: 'POST', accessToken });
}

export type { DesktopNotification, NotificationsFeed } from '@velmora/shared';
