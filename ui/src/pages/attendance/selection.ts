// The punches picked for export and bulk actions. A Shift+click picks every
// row between the previous Shift+click and this one; the very first only
// toggles its own row.
import type { InterfaceSession } from '../../lib/pairing';
import type { AttendanceRecord } from './filter_records';
import { session_key } from './sessions_view';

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

// What a click or the header box can pick: live punches only, a record its
// own, a session all of its live ones, keyed as its row is.
export function selectable_rows(
  records_view: boolean,
  records: readonly AttendanceRecord[],
  sessions: readonly InterfaceSession<AttendanceRecord>[],
): { key: number; ids: number[] }[] {
  const rows: { key: number; ids: number[] }[] = [];
  if (records_view) {
    for (const record of records) if (!record.deleted_at) rows.push({ key: record.id, ids: [record.id] });
    return rows;
  }
  for (const session of sessions) {
    const ids: number[] = [];
    for (const record of session.records) if (!record.deleted_at) ids.push(record.id);
    rows.push({ key: session_key(session), ids });
  }
  return rows;
}

export function ids_of_rows(rows: readonly { ids: readonly number[] }[]): Set<number> {
  const ids = new Set<number>();
  for (const row of rows) for (const id of row.ids) ids.add(id);
  return ids;
}

// The header box is ticked when every visible punch is picked; fewer picked
// than shown cannot be all of them.
export function all_picked(selection: Selection, visible_ids: ReadonlySet<number>): boolean {
  if (visible_ids.size === 0 || selection.ids.size < visible_ids.size) return false;
  for (const id of visible_ids) if (!selection.ids.has(id)) return false;
  return true;
}
