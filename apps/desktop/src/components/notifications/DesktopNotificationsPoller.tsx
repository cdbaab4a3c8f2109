import { useEffect, useRef } from 'react';
import { listNotifications, markNotificationRead, type DesktopNotification } from '../../lib/api/notifications';
import { useAuthStore } from '../../store/auth';

/** The pause between the end of one poll and the start of the next. */
export const POLL_MS = 60_000;
const FEED_LIMIT = 20;
const BODY_CHARACTERS = 200;

type NotificationApi = typeof Notification;

function notificationApi(): NotificationApi | undefined {
  return typeof window !== 'undefined' && 'Notification' in window ? window.Notification : undefined;
}

/** The first `count` characters; a character outside the BMP is never cut in half. */
function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}

/** A subject or body as the feed gave it: anything that is not a text shows as nothing. */
function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

type PollerOptions = {
  accessToken: string;
  /** Ids handled since the token appeared; shared by every chain of that token. */
  seen: Set<string>;
  /** Notifications on the desktop now; shared by every chain until the token goes away. */
  shown: Set<Notification>;
  askPermission: boolean;
};

/**
 * Takes the notifications off the desktop and drops their handlers, and with them the token
 * each click would have used.
 */
function closeAll(shown: Set<Notification>): void {
  for (const notification of shown) {
    notification.onclick = null;
    notification.onclose = null;
    try {
      notification.close();
    } catch {
      // Already gone.
    }
  }
  shown.clear();
}

/**
 * One chain of polls for one token. A critical notice counts as handled only once it was shown
 * or once notifications are known to be refused: one that arrives while the permission question
 * is still open waits for the answer instead of being dropped.
 */
function startPolling({ accessToken, seen, shown, askPermission }: PollerOptions): { stop: () => void } {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Critical notices that came while the permission was still undecided.
  const waiting = new Map<string, DesktopNotification>();

  const show = (api: NotificationApi, notice: DesktopNotification): boolean => {
    try {
      // The feed is not validated: a notice without a subject or body shows what it has.
      const notification = new api(textOf(notice.subject), {
        body: firstCharacters(textOf(notice.body), BODY_CHARACTERS),
        tag: notice.id,
        requireInteraction: true,
      });
      shown.add(notification);
      notification.onclose = () => shown.delete(notification);
      notification.onclick = () => {
        // The notice stays seen for this sign-in even when the service misses the read.
        markNotificationRead(accessToken, notice.id).catch(() => undefined);
        try {
          window.focus();
        } catch {
          // Focus is a courtesy; the notice was still read.
        }
        notification.close();
        shown.delete(notification);
      };
      return true;
    } catch {
      return false;
    }
  };

  const offer = (notice: DesktopNotification) => {
    const api = notificationApi();
    const permission = api?.permission ?? 'denied';
    if (permission === 'default') {
      waiting.set(notice.id, notice);
      return;
    }
    waiting.delete(notice.id);
    if (permission === 'granted' && api && !show(api, notice)) return;
    seen.add(notice.id);
  };

  const offerWaiting = () => {
    if (stopped) return;
    for (const notice of [...waiting.values()]) if (!seen.has(notice.id)) offer(notice);
  };

  if (askPermission) {
    const api = notificationApi();
    if (api?.permission === 'default') {
      try {
        // The answer itself is not trusted: the web view may answer "denied" and keep
        // "default", so what counts is the permission afterwards.
        Promise.resolve(api.requestPermission())
          .catch(() => undefined)
          .then(offerWaiting);
      } catch {
        // No question asked; the waiting notices are offered again at the next poll.
      }
    }
  }

  const poll = async () => {
    try {
      const feed = await listNotifications(accessToken, { limit: FEED_LIMIT, onlyUnread: true });
      // An answer that arrives after sign-out belongs to nobody on this screen.
      if (stopped) return;
      for (const notice of feed.data) {
        if (seen.has(notice.id)) continue;
        if (notice.priority === 'critical') offer(notice);
        else seen.add(notice.id);
      }
    } catch {
      // The next poll tries again.
    }
    if (!stopped) timer = setTimeout(() => void poll(), POLL_MS);
  };
  void poll();

  return {
    stop: () => {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
    },
  };
}

/** Brings the service's critical notifications to the desktop while a user is signed in. */
export function DesktopNotificationsPoller() {
  const accessToken = useAuthStore((s) => s.accessToken);
  const seenRef = useRef(new Set<string>());
  const shownRef = useRef(new Set<Notification>());
  const permissionAskedRef = useRef(false);

  useEffect(() => {
    if (!accessToken) {
      seenRef.current.clear();
      permissionAskedRef.current = false;
      return;
    }
    const askPermission = !permissionAskedRef.current;
    permissionAskedRef.current = true;
    const shown = shownRef.current;
    const poller = startPolling({ accessToken, seen: seenRef.current, shown, askPermission });
    return () => {
      poller.stop();
      // Signed out (whether this effect runs again or the layout goes with the sign-out): what
      // was shown belongs to nobody now. A token that merely changed keeps them.
      if (!useAuthStore.getState().accessToken) closeAll(shown);
    };
  }, [accessToken]);

  return null;
}
