import { describe, expect, it } from 'vitest';
import { en } from './en';
import { tr } from './tr';

type Tree = { [key: string]: string | Tree };

function leaves(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix + key;
    if (typeof value === 'string') out.set(path, value);
    else for (const [k, v] of leaves(value, path + '.')) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('message catalogues', () => {
  const trLeaves = leaves(tr);
  const enLeaves = leaves(en);

  it('have identical key sets', () => {
    expect([...enLeaves.keys()].sort()).toEqual([...trLeaves.keys()].sort());
  });

  it('use the same placeholders in both languages and no empty text', () => {
    for (const [key, trText] of trLeaves) {
      const enText = enLeaves.get(key) ?? '';
      expect(trText.trim(), key).not.toBe('');
      expect(enText.trim(), key).not.toBe('');
      expect(placeholders(enText), key).toEqual(placeholders(trText));
    }
  });
});
