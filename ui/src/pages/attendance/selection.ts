// The punches picked for export and bulk actions. A Shift+click picks every
// row between the previous Shift+click and this one; the very first only
// toggles its own row.
export type Selection = { ids: Set<number>; anchor: number | null };

export const empty_selection = (): Selection => ({ ids: new Set(), anchor: null });

function toggled(ids: ReadonlySet<number>, row_ids: readonly number[]): Set<number> {
  const next = new Set(ids);
  const all_in = row_ids.length > 0 && row_ids.every((id) => next.has(id));
  for (const id of row_ids) {
    if (all_in) next.delete(id);
    else next.add(id);
  }
  return next;
}

// `rows` are the visible rows in order, each with its selectable punch ids
// (one for a record, all of a session's live punches for a session).
export function click_row(
  selection: Selection,
  rows: readonly { key: number; ids: readonly number[] }[],
  key: number,
  shift: boolean,
): Selection {
  const index = rows.findIndex((row) => row.key === key);
  if (index < 0) return selection;
  if (!shift) return { ids: toggled(selection.ids, rows[index].ids), anchor: selection.anchor };
  const anchor_index = selection.anchor === null ? -1 : rows.findIndex((row) => row.key === selection.anchor);
  if (anchor_index < 0) return { ids: toggled(selection.ids, rows[index].ids), anchor: key };
  const [first, last] = anchor_index <= index ? [anchor_index, index] : [index, anchor_index];
  const ids = new Set(selection.ids);
  for (const row of rows.slice(first, last + 1)) for (const id of row.ids) ids.add(id);
  return { ids, anchor: key };
}

// The header box: everything visible, or nothing when all of it is picked.
export function toggle_all(selection: Selection, visible_ids: readonly number[]): Selection {
  const all = visible_ids.length > 0 && visible_ids.every((id) => selection.ids.has(id));
  return { ids: all ? new Set() : new Set(visible_ids), anchor: selection.anchor };
}

// A filter that hides rows drops them from the selection too.
export function shrink_to_visible(selection: Selection, visible_ids: ReadonlySet<number>): Selection {
  const ids = new Set([...selection.ids].filter((id) => visible_ids.has(id)));
  return ids.size === selection.ids.size ? selection : { ids, anchor: selection.anchor };
}
