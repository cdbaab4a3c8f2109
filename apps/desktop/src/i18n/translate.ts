export type TranslationKey = string;
export type TranslationVars = Record<string, string | number>;

export const INTERPOLATION_RE = /\{(\w+)\}/g;

/**
 * Looks a dotted key up in a catalogue and fills "{name}" placeholders. A missing key, or
 * one that names a group, comes back as the key itself; unknown placeholders stay as written.
 */
export function translate(messages: unknown, key: TranslationKey, vars?: TranslationVars): string {
  let node: unknown = messages;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.prototype.hasOwnProperty.call(node, part)) {
      return key;
    }
    node = (node as Record<string, unknown>)[part];
  }
  if (typeof node !== 'string') return key;
  if (!vars) return node;
  return node.replace(INTERPOLATION_RE, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole,
  );
}
