/** Update offer strip above the header; renders nothing until the updater is built. */
export function UpdateBanner() {
  return null;
}
