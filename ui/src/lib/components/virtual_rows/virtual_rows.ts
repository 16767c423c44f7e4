// Which rows a fixed-height list renders, and where the arrow keys move.

export type RowWindow = { first: number; last: number };

// The rows in view plus `overscan` on each side, as a half-open range.
export function row_window(scroll_top: number, view_height: number, row_height: number, count: number, overscan: number): RowWindow {
  if (count <= 0 || row_height <= 0) return { first: 0, last: 0 };
  const top = Math.max(0, scroll_top);
  const first_in_view = Math.floor(top / row_height);
  const last_in_view = Math.ceil((top + Math.max(0, view_height)) / row_height);
  return {
    first: Math.max(0, Math.min(count, first_in_view - overscan)),
    last: Math.min(count, Math.max(0, last_in_view + overscan)),
  };
}

export function step_row(key: string, index: number, count: number, rows_in_view: number): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, index + 1);
    case 'ArrowUp':
      return Math.max(0, index - 1);
    case 'PageDown':
      return Math.min(last, index + rows_in_view);
    case 'PageUp':
      return Math.max(0, index - rows_in_view);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

// A shown row: its item, the item's place in the list, and the slot (the row
// element) that shows it.
export type PlacedRow<T> = { item: T; index: number; slot: number };

// The rows of items[first, last) and their slots. An item shown before keeps
// its slot, so a row element stays with one item for as long as it is shown.
// When only the window moved over the same list, the items coming in take the
// slots of the items that left (a scroll shows new items in elements already
// made); a changed list gives them new slots, and the slot of the row holding
// the focus (`focused`, an item key) is never given another item.
export function place_rows<T>(
  previous: readonly PlacedRow<T>[],
  items: readonly T[],
  first: number,
  last: number,
  key: (item: T) => string | number,
  same_list: boolean,
  focused: string | number | null,
  new_slot: () => number,
): PlacedRow<T>[] {
  const slot_of = new Map<string | number, number>();
  for (const row of previous) slot_of.set(key(row.item), row.slot);
  const rows: PlacedRow<T>[] = [];
  const kept = new Set<number>();
  for (let index = first; index < last; index++) {
    const item = items[index];
    const slot = slot_of.get(key(item)) ?? -1;
    if (slot >= 0) kept.add(slot);
    rows.push({ item, index, slot });
  }
  const held = focused === null ? undefined : slot_of.get(focused);
  const free = same_list ? previous.map((row) => row.slot).filter((slot) => !kept.has(slot) && slot !== held) : [];
  let next_free = 0;
  for (const row of rows) if (row.slot < 0) row.slot = next_free < free.length ? free[next_free++] : new_slot();
  return rows;
}
