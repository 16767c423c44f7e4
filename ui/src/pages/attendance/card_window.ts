// Which cards of a long list of cards of different heights lie near the
// view: heights measured once shown, an estimate for the others.
export type CardWindow = { first: number; last: number; before: number; after: number };

export function card_offsets(count: number, height_of: (index: number) => number): number[] {
  const offsets = new Array<number>(count + 1);
  offsets[0] = 0;
  for (let index = 0; index < count; index++) offsets[index + 1] = offsets[index] + height_of(index);
  return offsets;
}

// The first index whose card ends below `top`.
function first_below(offsets: readonly number[], top: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] <= top) low = middle + 1;
    else high = middle;
  }
  return low;
}

// `margin` pixels above and below the view are drawn too.
export function card_window(offsets: readonly number[], scroll_top: number, view_height: number, margin: number): CardWindow {
  const count = offsets.length - 1;
  if (count <= 0) return { first: 0, last: -1, before: 0, after: 0 };
  const first = first_below(offsets, Math.max(0, scroll_top - margin));
  const last = Math.min(count - 1, first_below(offsets, scroll_top + view_height + margin));
  return { first, last, before: offsets[first], after: offsets[count] - offsets[last + 1] };
}
