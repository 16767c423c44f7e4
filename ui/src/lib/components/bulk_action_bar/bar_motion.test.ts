// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { bar_motion, bar_motion_durations } from './bar_motion';

describe('bar_motion', () => {
  it.each([
    [false, { enter: 220, leave: 160 }],
    [true, { enter: 0, leave: 0 }],
  ])('with reduced motion %s lasts %o', (reduced, expected) => {
    expect(bar_motion_durations(reduced)).toEqual(expected);
  });

  it('ends in place at full size and starts lowered, smaller and transparent', () => {
    const { css, duration } = bar_motion(document.createElement('div'), { duration: 220 });
    expect(duration).toBe(220);
    expect(css?.(1, 0)).toBe('opacity: 1; transform: translateY(0rem) scale(1);');
    expect(css?.(0, 1)).toBe('opacity: 0; transform: translateY(0.75rem) scale(0.95);');
  });
});
