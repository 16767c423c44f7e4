import { describe, expect, it } from 'vitest';
import { label_is_cut } from './cut_label';

describe('label_is_cut', () => {
  it.each([
    [78, 78, false],
    [79, 78, false],
    [80, 78, false],
    [81, 78, true],
    [160, 40, true],
  ])('text %d px wide in a box of %d px: cut %s', (scroll, client, cut) => {
    expect(label_is_cut(scroll, client)).toBe(cut);
  });
});
