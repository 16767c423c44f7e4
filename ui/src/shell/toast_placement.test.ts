import { describe, expect, it } from 'vitest';
import { toast_placement, type Box } from './toast_placement';

const wide = { width: 1280, height: 800 };
const small = { width: 900, height: 600 };
// The kit's side sheet: 384 px wide, 12 px off the window's edges.
const right_sheet: Box = { left: 884, top: 12, right: 1268, bottom: 788 };
const left_sheet: Box = { left: 12, top: 12, right: 396, bottom: 788 };

describe('where the notification stack sits', () => {
  it.each([
    ['nothing open: the end corner', wide, [], 'ltr', { side: 'end', bottom: 14, width: 400, max_height: 772 }],
    ['a sheet on the end side: the start corner', wide, [right_sheet], 'ltr', { side: 'start', bottom: 14, width: 400, max_height: 772 }],
    ['the sheet on the left in Arabic: the right corner', wide, [left_sheet], 'rtl', { side: 'start', bottom: 14, width: 400, max_height: 772 }],
    ['a sheet on the start side leaves the end corner', wide, [left_sheet], 'ltr', { side: 'end', bottom: 14, width: 400, max_height: 772 }],
    [
      'a centred dialog: below it in the end corner',
      wide,
      [{ left: 384, top: 250, right: 896, bottom: 550 }],
      'ltr',
      { side: 'end', bottom: 14, width: 400, max_height: 228 },
    ],
    [
      'the bar of selected rows: lifted above it',
      small,
      [{ left: 225, top: 540, right: 675, bottom: 580 }],
      'ltr',
      { side: 'end', bottom: 68, width: 400, max_height: 518 },
    ],
    [
      'a tall dialog in the smallest window: narrower, beside it',
      small,
      [{ left: 194, top: 40, right: 706, bottom: 560 }],
      'ltr',
      { side: 'end', bottom: 14, width: 165, max_height: 572 },
    ],
    [
      'a tall dialog in Arabic: beside it on the left',
      small,
      [{ left: 194, top: 40, right: 706, bottom: 560 }],
      'rtl',
      { side: 'end', bottom: 14, width: 165, max_height: 572 },
    ],
    [
      'a surface filling the window: nothing shown over it',
      small,
      [{ left: 0, top: 0, right: 900, bottom: 600 }],
      'ltr',
      { side: 'end', bottom: 14, width: 400, max_height: 0 },
    ],
  ] as const)('%s', (_name, view, surfaces, direction, expected) => {
    expect(toast_placement(view, [...surfaces], direction)).toEqual(expected);
  });

  it('never overlaps a surface, for sheets, dialogs and bars anywhere in the window', () => {
    const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    for (const direction of ['ltr', 'rtl'] as const) {
      for (let left = 0; left <= 800; left += 50) {
        for (let top = 0; top <= 500; top += 50) {
          const surface = { left, top, right: left + 380, bottom: top + 200 };
          const place = toast_placement(small, [surface, right_sheet], direction);
          const on_right = (place.side === 'end') === (direction === 'ltr');
          const x = on_right ? small.width - 21 - place.width : 21;
          const stack = { left: x, right: x + place.width, bottom: small.height - place.bottom, top: small.height - place.bottom - place.max_height };
          if (place.max_height > 0) {
            expect(overlaps(stack, surface), JSON.stringify({ surface, place })).toBe(false);
            expect(overlaps(stack, right_sheet), JSON.stringify({ surface, place })).toBe(false);
          }
        }
      }
    }
  });
});
