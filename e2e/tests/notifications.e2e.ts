// Critical notices on the desktop: the real program hands a critical notification of the
// service to the desktop's notification service on the session bus, and a click on it marks it
// read at the service and brings the window back to the front.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { startNotificationService, type NotificationService, type NotifyCall } from '../harness/notifications';
import { openOtherWindow, type OtherWindow } from '../harness/other-window';
import { waitFor } from '../harness/processes';
import { click, completeSetup, control, DEMO, receivedRequests, type } from '../harness/ui';

const MASTER = 'sari-limon-agaci-7';
const SUBJECT = 'Yedekleme başarısız: Muhasebe (e2e)';
const BODY = 'Muhasebe & Finans <Merkez> veritabanı yedeği alınamadı; disk dolu, İzmir şubesi. '.repeat(4).slice(0, 300);
// The stand-in reads markup, as most desktops do: the notice's text must arrive as text.
const SHOWN_BODY = BODY.slice(0, 200).replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');

type Seeded = { notifications: { id: string; subject: string }[] };

async function unreadAtService(): Promise<string[]> {
  const login = await fetch(`${inject('devServiceUrl')}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(DEMO),
  });
  const { access_token } = (await login.json()) as { access_token: string };
  const feed = await fetch(`${inject('devServiceUrl')}/v1/notifications?only_unread=true`, {
    headers: { Authorization: `Bearer ${access_token}` },
  });
  return ((await feed.json()) as { data: { id: string }[] }).data.map((n) => n.id);
}

function xdotool(...args: string[]): string {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: inject('display') } }).toString().trim();
}

async function pageHasFocus(app: App): Promise<boolean> {
  return (await app.browser.execute(() => document.hasFocus())) as boolean;
}

describe.skipIf(!inject('devServiceUrl'))('desktop notifications', () => {
  let app: App | undefined;
  let desktop: NotificationService | undefined;
  let other: OtherWindow | undefined;
  let criticalId = '';
  let shown: NotifyCall | undefined;

  beforeAll(async () => {
    await control('POST', 'reset', { data: false });
    const seeded = (await control('POST', 'seed', {
      notifications: [
        { subject: 'Haftalık özet (e2e)', body: 'Bu hafta 7 yedekleme tamamlandı.', priority: 'info' },
        { subject: 'Disk alanı azalıyor (e2e)', body: 'Yedek diskinde %10 yer kaldı.', priority: 'warn' },
        { subject: SUBJECT, body: BODY, priority: 'critical', kind: 'backup_failed' },
      ],
    })) as Seeded;
    criticalId = seeded.notifications.find((n) => n.subject === SUBJECT)!.id;
    desktop = await startNotificationService();
  });
  afterAll(async () => {
    await app?.stop();
    await other?.stop();
    await desktop?.stop();
  });

  it('shows the critical notice with its subject and the first 200 characters of its body', async () => {
    app = await launchApp({ env: { LANG: 'tr_TR.UTF-8' } });
    await waitForInterface(app.browser);
    await completeSetup(app, MASTER);

    await waitFor('the critical notice on the desktop', async () => desktop!.notified().length > 0, 60_000).catch(
      () => {
        throw new Error(`nothing reached the desktop\n${desktop!.output()}\n${app!.output()}`);
      },
    );
    shown = desktop!.notified()[0];
    expect(shown).toMatchObject({ app_name: 'Velmora', summary: SUBJECT, body: SHOWN_BODY });
    // The click of the notification itself is its default action.
    expect(shown?.actions).toContain('default');
    expect(await unreadAtService()).toContain(criticalId);
    // The same poll served the info and warn notices: they stay off the desktop.
    expect(desktop!.notified().map((n) => n.summary)).toEqual([SUBJECT]);
  });

  it('a click marks the notice read at the service, closes it and brings the window forward', async () => {
    // Another program takes the keyboard focus: the window is now in the background.
    other = await openOtherWindow();
    xdotool('windowfocus', '--sync', other.xid);
    await app!.browser.waitUntil(async () => !(await pageHasFocus(app!)), {
      timeout: 10_000,
      timeoutMsg: 'the window kept the focus',
    });

    desktop!.invoke(shown!.id);

    await waitFor('the read call', async () => !(await unreadAtService()).includes(criticalId), 30_000);
    const reads = await receivedRequests(`/v1/notifications/${criticalId}/read`);
    expect(reads.map((r) => r.method)).toEqual(['POST']);
    await waitFor('the notification to be closed', async () => desktop!.closed().includes(shown!.id), 30_000);
    await app!.browser.waitUntil(() => pageHasFocus(app!), {
      timeout: 30_000,
      timeoutMsg: 'the window did not come forward',
    });
    expect(xdotool('getwindowfocus', 'getwindowname')).toBe('Velmora');
  });
});
