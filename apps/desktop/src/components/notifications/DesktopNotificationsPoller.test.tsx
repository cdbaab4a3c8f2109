import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopNotification } from '../../lib/api/notifications';
import { useAuthStore } from '../../store/auth';
import { DesktopNotificationsPoller, POLL_MS } from './DesktopNotificationsPoller';

// A small service: unread notices, newest first as served, honouring the limit.
const service = vi.hoisted(() => ({
  notices: [] as DesktopNotification[],
  answerAfterMs: 0,
  lists: [] as { token: string; params: unknown; at: number }[],
  reads: [] as { token: string; id: string }[],
}));

vi.mock('../../lib/api/notifications', () => ({
  listNotifications: vi.fn(async (token: string, params: { limit?: number; onlyUnread?: boolean }) => {
    service.lists.push({ token, params, at: Date.now() });
    if (service.answerAfterMs) await new Promise((r) => setTimeout(r, service.answerAfterMs));
    const unread = service.notices.filter((n) => n.read_at === null);
    return { data: unread.slice(0, params.limit), unread_count: unread.length };
  }),
  markNotificationRead: vi.fn(async (token: string, id: string) => {
    service.reads.push({ token, id });
    const n = service.notices.find((x) => x.id === id);
    if (n) n.read_at = new Date().toISOString();
  }),
}));

import { listNotifications, markNotificationRead } from '../../lib/api/notifications';

function notice(id: string, priority: DesktopNotification['priority'] = 'critical', body = `Gövde ${id}`): DesktopNotification {
  return {
    id,
    account_id: 'acc_1',
    user_id: 'usr_1',
    kind: 'backup_failed',
    channel: 'desktop',
    priority,
    subject: `Konu ${id}`,
    body,
    data: {},
    read_at: null,
    delivered_at: null,
    failed_at: null,
    created_at: '2026-03-01T21:00:00.000Z',
  };
}

class FakeNotification {
  static permission: NotificationPermission = 'granted';
  static answer: NotificationPermission | Error = 'granted';
  static requestPermission = vi.fn(() => {
    const answer = FakeNotification.answer;
    if (answer instanceof Error) return Promise.reject(answer);
    // The answer arrives later, as the user takes their time.
    return new Promise<NotificationPermission>((resolve) =>
      setTimeout(() => {
        FakeNotification.permission = answer;
        resolve(answer);
      }, 5_000),
    );
  });
  static shown: FakeNotification[] = [];
  static failOnCreate = false;

  onclick: (() => void) | null = null;
  onclose: (() => void) | null = null;
  close = vi.fn();
  constructor(
    readonly title: string,
    readonly options: NotificationOptions,
  ) {
    if (FakeNotification.failOnCreate) throw new TypeError('Illegal constructor');
    FakeNotification.shown.push(this);
  }
}

const shownTags = () => FakeNotification.shown.map((n) => n.options.tag);
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const signIn = (token = 'tok-1') => act(() => useAuthStore.setState({ accessToken: token }));
const signOut = () => act(() => useAuthStore.setState({ accessToken: null }));

async function mount(token = 'tok-1') {
  useAuthStore.setState({ accessToken: token });
  const view = render(<DesktopNotificationsPoller />);
  await advance(0);
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  service.notices = [];
  service.answerAfterMs = 0;
  service.lists = [];
  service.reads = [];
  FakeNotification.permission = 'granted';
  FakeNotification.answer = 'granted';
  FakeNotification.shown = [];
  FakeNotification.failOnCreate = false;
  FakeNotification.requestPermission.mockClear();
  vi.mocked(listNotifications).mockClear();
  vi.mocked(markNotificationRead).mockClear();
  vi.stubGlobal('Notification', FakeNotification);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  useAuthStore.getState().clear();
});

describe('polling', () => {
  it('polls at once, then 60 s after each poll has ended', async () => {
    service.answerAfterMs = 5_000;
    const start = Date.now();
    await mount();
    await advance(5_000);
    await advance(POLL_MS);
    await advance(5_000 + POLL_MS);
    expect(service.lists.map((l) => l.at - start)).toEqual([0, 65_000, 130_000]);
    expect(service.lists[0]).toMatchObject({ token: 'tok-1', params: { limit: 20, onlyUnread: true } });
  });

  it('of 25 unread takes the first 20 and shows the critical ones among them at once', async () => {
    service.notices = Array.from({ length: 25 }, (_, i) => notice(`n${i}`, i % 5 === 0 ? 'critical' : 'info'));
    await mount();
    expect(shownTags()).toEqual(['n0', 'n5', 'n10', 'n15']);
  });

  it('shows the same notice once over three polls, and never an info or warn notice', async () => {
    service.notices = [notice('info', 'info'), notice('warn', 'warn'), notice('crit')];
    await mount();
    await advance(POLL_MS);
    await advance(POLL_MS);
    expect(service.lists).toHaveLength(3);
    expect(shownTags()).toEqual(['crit']);
  });

  it.each([
    ['a failed request', () => vi.mocked(listNotifications).mockRejectedValueOnce(new Error('offline'))],
    ['an answer without data', () => vi.mocked(listNotifications).mockResolvedValueOnce({} as never)],
  ])('after %s polls again 60 s later', async (_, fault) => {
    service.notices = [notice('crit')];
    fault();
    await mount();
    expect(shownTags()).toEqual([]);
    await advance(POLL_MS - 1);
    expect(listNotifications).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(shownTags()).toEqual(['crit']);
  });

  it('schedules nothing once unmounted, and an answer that arrives afterwards shows nothing', async () => {
    service.notices = [notice('crit')];
    service.answerAfterMs = 2_000;
    const view = await mount();
    view.unmount();
    await advance(2_000 + 3 * POLL_MS);
    expect(listNotifications).toHaveBeenCalledTimes(1);
    expect(shownTags()).toEqual([]);
  });

  it('shows a still-unread critical notice again after sign-out and a new sign-in', async () => {
    service.notices = [notice('crit')];
    await mount('tok-1');
    signOut();
    await advance(3 * POLL_MS);
    expect(listNotifications).toHaveBeenCalledTimes(1);
    await signIn('tok-2');
    await advance(0);
    expect(shownTags()).toEqual(['crit', 'crit']);
    expect(service.lists.map((l) => l.token)).toEqual(['tok-1', 'tok-2']);
  });
});

describe('the desktop notification', () => {
  it.each([
    ['a 300-character body is cut to its first 200', 'ç'.repeat(300), 'ç'.repeat(200)],
    ['a character outside the BMP at the cut stays whole', `${'a'.repeat(199)}🔥${'b'.repeat(50)}`, `${'a'.repeat(199)}🔥`],
    ['a short body is kept', 'Muhasebe yedeği alınamadı.', 'Muhasebe yedeği alınamadı.'],
    ['a missing body shows the subject alone', null, ''],
  ])('%s', async (_, body, expected) => {
    service.notices = [notice('ntf_1', 'critical', body as string)];
    await mount();
    expect(FakeNotification.shown).toHaveLength(1);
    const [shown] = FakeNotification.shown;
    expect(shown?.title).toBe('Konu ntf_1');
    expect(shown?.options).toEqual({ body: expected, tag: 'ntf_1', requireInteraction: true });
  });

  it('stays through a new token; a click marks it read with its own token, focuses the window and closes it', async () => {
    service.notices = [notice('ntf_1')];
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => undefined);
    await mount('tok-1');
    const [shown] = FakeNotification.shown;
    // A new token keeps it on the desktop.
    await signIn('tok-2');
    expect(shown?.close).not.toHaveBeenCalled();
    shown?.onclick?.();
    await advance(0);
    expect(service.reads).toEqual([{ token: 'tok-1', id: 'ntf_1' }]);
    expect(focus).toHaveBeenCalledTimes(1);
    expect(shown?.close).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['without a subject', undefined],
    ['with a subject that is not a text', 42],
  ])('a notice %s is titled with nothing', async (_, subject) => {
    service.notices = [{ ...notice('ntf_1'), subject } as never];
    await mount();
    expect(FakeNotification.shown.map((n) => n.title)).toEqual(['']);
  });

  it('sign-out takes the shown notices off the desktop, and a click on one sends nothing', async () => {
    service.notices = [notice('a'), notice('b')];
    await mount('tok-1');
    const shown = [...FakeNotification.shown];
    expect(shown).toHaveLength(2);
    await signOut();
    for (const n of shown) {
      expect(n.close).toHaveBeenCalledTimes(1);
      expect(n.onclick).toBeNull();
    }
    await advance(POLL_MS);
    expect(service.reads).toEqual([]);
  });

  it('a notice closed on the desktop is let go; sign-out closes only the rest', async () => {
    service.notices = [notice('a'), notice('b')];
    await mount('tok-1');
    const [first, second] = FakeNotification.shown;
    first?.onclose?.();
    await signOut();
    expect(first?.close).not.toHaveBeenCalled();
    expect(second?.close).toHaveBeenCalledTimes(1);
  });

  it('sign-out that takes the poller away with the layout closes them too', async () => {
    service.notices = [notice('a')];
    // As in the program: the poller lives only while someone is signed in.
    function SignedIn() {
      return useAuthStore((s) => s.accessToken) ? <DesktopNotificationsPoller /> : null;
    }
    useAuthStore.setState({ accessToken: 'tok-1' });
    render(<SignedIn />);
    await advance(0);
    const [shown] = FakeNotification.shown;
    await signOut();
    expect(shown?.close).toHaveBeenCalledTimes(1);
    expect(shown?.onclick).toBeNull();
  });

  it('a click whose read call fails still closes it, and it is not shown again', async () => {
    service.notices = [notice('ntf_1')];
    vi.mocked(markNotificationRead).mockRejectedValueOnce(new Error('offline'));
    vi.spyOn(window, 'focus').mockImplementation(() => {
      throw new Error('no window');
    });
    await mount();
    const [shown] = FakeNotification.shown;
    shown?.onclick?.();
    await advance(POLL_MS);
    expect(shown?.close).toHaveBeenCalledTimes(1);
    expect(shownTags()).toEqual(['ntf_1']);
  });

  it('a notice that could not be created is tried again at the next poll', async () => {
    service.notices = [notice('crit')];
    FakeNotification.failOnCreate = true;
    await mount();
    FakeNotification.failOnCreate = false;
    await advance(POLL_MS);
    expect(shownTags()).toEqual(['crit']);
  });
});

describe('permission', () => {
  it.each<[NotificationPermission, number]>([
    ['default', 1],
    ['granted', 0],
    ['denied', 0],
  ])('with the permission "%s" asks %i time(s) per token', async (permission, asks) => {
    FakeNotification.permission = permission;
    FakeNotification.answer = permission;
    await mount('tok-1');
    await advance(POLL_MS);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(asks);
    signOut();
    FakeNotification.permission = permission;
    await signIn('tok-2');
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(2 * asks);
  });

  it('a critical notice that arrives while the question is open is shown once it is granted', async () => {
    service.notices = [notice('crit'), notice('info', 'info')];
    FakeNotification.permission = 'default';
    await mount();
    expect(shownTags()).toEqual([]);
    await advance(5_000);
    expect(shownTags()).toEqual(['crit']);
    await advance(POLL_MS);
    expect(shownTags()).toEqual(['crit']);
  });

  it('a critical notice that arrives while the question is open is dropped once it is refused', async () => {
    service.notices = [notice('crit')];
    FakeNotification.permission = 'default';
    FakeNotification.answer = 'denied';
    await mount();
    await advance(5_000 + POLL_MS);
    // Granted later in the desktop's settings: the refused notice stays handled.
    FakeNotification.permission = 'granted';
    await advance(POLL_MS);
    expect(shownTags()).toEqual([]);
  });

  it('a question that fails or stays open leaves the notice for a later poll', async () => {
    service.notices = [notice('crit')];
    FakeNotification.permission = 'default';
    FakeNotification.answer = new Error('not allowed');
    await mount();
    await advance(POLL_MS);
    expect(shownTags()).toEqual([]);
    FakeNotification.permission = 'granted';
    await advance(POLL_MS);
    expect(shownTags()).toEqual(['crit']);
  });

  it('an answer that arrives after sign-out shows nothing', async () => {
    service.notices = [notice('crit')];
    FakeNotification.permission = 'default';
    const view = await mount();
    view.unmount();
    await advance(5_000);
    expect(FakeNotification.permission).toBe('granted');
    expect(shownTags()).toEqual([]);
  });

  it('without the notification interface shows nothing and keeps polling', async () => {
    vi.stubGlobal('Notification', undefined);
    Reflect.deleteProperty(window, 'Notification');
    service.notices = [notice('crit')];
    await mount();
    await advance(POLL_MS);
    expect(listNotifications).toHaveBeenCalledTimes(2);
    expect(FakeNotification.shown).toEqual([]);
  });
});
