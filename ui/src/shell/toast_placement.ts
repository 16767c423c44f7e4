// Where the notification stack may sit. Its home is the bottom corner on the
// end side; a surface the user works in (a sheet, a dialog, an open menu, the
// bar of actions on selected rows) must never lie under it, so the stack
// takes the lowest free stretch of its corner column, else of the start
// side's column, else a narrower column beside the surfaces, and as a last
// resort the tallest free stretch it found, however short (its list scrolls).
export type Box = { left: number; top: number; right: number; bottom: number };
export type View = { width: number; height: number };
export type Placement = { side: 'end' | 'start'; bottom: number; width: number; max_height: number };

export const stack_width = 400;
export const inline_margin = 21;
export const block_margin = 14;
// Kept between the stack and a surface.
export const surface_gap = 8;
// One notification of one line.
export const least_height = 64;
export const least_width = 160;

type Gap = { top: number; bottom: number };

// The column's stretches from top to bottom that no surface touches.
function free_gaps(view: View, column: { left: number; right: number }, surfaces: Box[]): Gap[] {
  let gaps: Gap[] = [{ top: block_margin, bottom: view.height - block_margin }];
  for (const surface of surfaces) {
    if (surface.right <= column.left || surface.left >= column.right) continue;
    const top = surface.top - surface_gap;
    const bottom = surface.bottom + surface_gap;
    gaps = gaps.flatMap((gap) => {
      if (bottom <= gap.top || top >= gap.bottom) return [gap];
      const pieces: Gap[] = [];
      if (top > gap.top) pieces.push({ top: gap.top, bottom: top });
      if (bottom < gap.bottom) pieces.push({ top: bottom, bottom: gap.bottom });
      return pieces;
    });
  }
  return gaps;
}

function column_at(view: View, side: 'end' | 'start', direction: 'ltr' | 'rtl', width: number) {
  const on_right = (side === 'end') === (direction === 'ltr');
  return on_right
    ? { left: view.width - inline_margin - width, right: view.width - inline_margin }
    : { left: inline_margin, right: inline_margin + width };
}

function placed(view: View, side: 'end' | 'start', width: number, gap: Gap): Placement {
  return { side, bottom: view.height - gap.bottom, width, max_height: Math.max(0, gap.bottom - gap.top) };
}

export function toast_placement(view: View, surfaces: Box[], direction: 'ltr' | 'rtl'): Placement {
  const width = Math.max(0, Math.min(stack_width, view.width - 2 * inline_margin));
  const sides = ['end', 'start'] as const;
  let tallest: Placement | null = null;

  for (const side of sides) {
    const gaps = free_gaps(view, column_at(view, side, direction, width), surfaces);
    const lowest = [...gaps].reverse().find((gap) => gap.bottom - gap.top >= least_height);
    if (lowest) return placed(view, side, width, lowest);
    for (const gap of gaps) {
      const candidate = placed(view, side, width, gap);
      if (!tallest || candidate.max_height > tallest.max_height) tallest = candidate;
    }
  }

  // Beside every surface, narrower than usual.
  for (const side of sides) {
    const on_right = (side === 'end') === (direction === 'ltr');
    const room = on_right
      ? view.width - inline_margin - Math.max(0, ...surfaces.map((surface) => surface.right + surface_gap))
      : Math.min(view.width, ...surfaces.map((surface) => surface.left - surface_gap)) - inline_margin;
    const narrow = Math.min(width, room);
    if (narrow >= least_width) {
      return placed(view, side, narrow, { top: block_margin, bottom: view.height - block_margin });
    }
  }

  return tallest ?? { side: 'end', bottom: block_margin, width, max_height: 0 };
}
