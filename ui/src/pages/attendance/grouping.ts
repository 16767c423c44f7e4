// Sorting of records and grouping of either view's rows.
import { compare_timestamps, type PunchRecord } from '../../lib/pairing';
import type { GroupMode, SortDirection, SortKey } from './prefs';

export function sort_records<R extends PunchRecord>(
  records: readonly R[],
  key: SortKey,
  direction: SortDirection,
  names: ReadonlyMap<string, string>,
): R[] {
  const label = (record: R) => (names.get(String(record.user_id)) || String(record.user_id)).toLowerCase();
  const sorted =
    key === 'name'
      ? [...records].sort((a, b) => label(a).localeCompare(label(b)) || compare_timestamps(a.timestamp, b.timestamp))
      : [...records].sort((a, b) => compare_timestamps(a.timestamp, b.timestamp));
  return direction === 'desc' ? sorted.reverse() : sorted;
}

// The timestamp column starts newest first, the name column A to Z; the
// sorted column flips.
export function next_sort(current: { key: SortKey; direction: SortDirection }, key: SortKey): { key: SortKey; direction: SortDirection } {
  if (current.key === key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { key, direction: key === 'timestamp' ? 'desc' : 'asc' };
}

export type Group<T> = { key: string; label: string; items: T[] };

// Groups in the order their first row appears.
export function group_rows<T>(
  items: readonly T[],
  mode: GroupMode,
  user_of: (item: T) => string,
  date_of: (item: T) => string,
  names: ReadonlyMap<string, string>,
): Group<T>[] {
  if (mode === 'none') return [{ key: '', label: '', items: [...items] }];
  const groups = new Map<string, Group<T>>();
  for (const item of items) {
    const key = mode === 'user' ? user_of(item) : date_of(item);
    let group = groups.get(key);
    if (!group) {
      group = { key, label: mode === 'user' ? names.get(key) || key : key, items: [] };
      groups.set(key, group);
    }
    group.items.push(item);
  }
  return [...groups.values()];
}

// Whenever the view or grouping changes, only the first group stays open.
export function initially_collapsed<T>(groups: readonly Group<T>[]): Set<string> {
  return new Set(groups.slice(1).map((group) => group.key));
}

export type FlatRow<T> = { kind: 'group'; group: Group<T>; collapsed: boolean } | { kind: 'item'; item: T };

// One list for the virtual rows: a header per group, then its open rows.
export function flatten_groups<T>(groups: readonly Group<T>[], collapsed: ReadonlySet<string>, grouped: boolean): FlatRow<T>[] {
  if (!grouped) return (groups[0]?.items ?? []).map((item) => ({ kind: 'item', item }));
  const rows: FlatRow<T>[] = [];
  for (const group of groups) {
    const closed = collapsed.has(group.key);
    rows.push({ kind: 'group', group, collapsed: closed });
    if (!closed) for (const item of group.items) rows.push({ kind: 'item', item });
  }
  return rows;
}
