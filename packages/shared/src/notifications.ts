// The notification feed is taken as the service sends it, without validation.

export type NotificationPriority = 'info' | 'warn' | 'critical';

export interface DesktopNotification {
  id: string;
  account_id: string | null;
  user_id: string | null;
  kind: string;
  channel: string;
  priority: NotificationPriority;
  subject: string;
  body: string;
  data: Record<string, unknown>;
  read_at: string | null;
  delivered_at: string | null;
  failed_at: string | null;
  created_at: string;
}

export interface NotificationsFeed {
  data: DesktopNotification[];
  unread_count: number;
}
