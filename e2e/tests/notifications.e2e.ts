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
// A notice that would read otherwise on the desktop than it says: a direction override that
// turns the file name around, terminal colours, control characters, and a NUL.
const TRICK_SUBJECT = 'Fatura\u202Efdp.exe \u001b[31mKIRMIZI\u001b[0m önce\u0000sonra\r\n';
const TRICK_BODY = 'satır 1\nsatır\t2\u0007 \u2066yalıtılmış\u2069\u001b]0;başlık\u0007';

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
        { subject: TRICK_SUBJECT, body: TRICK_BODY, priority: 'critical', kind: 'backup_failed' },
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

    await waitFor('the critical notices on the desktop', async () => desktop!.notified().length >= 2).catch(
      () => {
        throw new Error(`nothing reached the desktop\n${desktop!.output()}\n${app!.output()}`);
      },
    );
    shown = desktop!.notified().find((n) => n.summary === SUBJECT);
    expect(shown).toMatchObject({ app_name: 'Velmora', summary: SUBJECT, body: SHOWN_BODY });
    // The click of the notification itself is its default action.
    expect(shown?.actions).toContain('default');
    // Critical, and kept until the user acts on it.
    expect(shown?.hints).toMatchObject({ urgency: 2 });
    expect(shown?.expire_timeout).toBe(0);
    expect(await unreadAtService()).toContain(criticalId);
    // The same poll served the info and warn notices: they stay off the desktop.
    expect(desktop!.notified()).toHaveLength(2);
  });

  it('shows no direction overrides, escapes or control characters, and a NUL as \\0', async () => {
    const trick = desktop!.notified().find((n) => n.summary !== SUBJECT);
    expect(trick).toMatchObject({
      summary: 'Faturafdp.exe KIRMIZI önce\\0sonra',
      body: 'satır 1\nsatır 2 yalıtılmış',
      hints: { urgency: 2 },
      expire_timeout: 0,
    });
  });

  it('a click marks the notice read at the service, closes it and brings the window forward', async () => {
    // Another program takes the keyboard focus: the window is now in the background.
    other = await openOtherWindow();
    xdotool('windowfocus', '--sync', other.xid);
    await app!.browser.waitUntil(async () => !(await pageHasFocus(app!)), {
      timeoutMsg: 'the window kept the focus',
    });

    desktop!.invoke(shown!.id);

    await waitFor('the read call', async () => !(await unreadAtService()).includes(criticalId));
    const reads = await receivedRequests(`/v1/notifications/${criticalId}/read`);
    expect(reads.map((r) => r.method)).toEqual(['POST']);
    await waitFor('the notification to be closed', async () => desktop!.closed().includes(shown!.id));
    await app!.browser.waitUntil(() => pageHasFocus(app!), {
      timeoutMsg: 'the window did not come forward',
    });
    expect(xdotool('getwindowfocus', 'getwindowname')).toBe('Velmora');
  });
});
