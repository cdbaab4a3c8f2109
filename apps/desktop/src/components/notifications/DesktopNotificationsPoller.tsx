/** Polls the service's critical notifications; a no-op until the poller is built. */
export function DesktopNotificationsPoller() {
  return null;
}
