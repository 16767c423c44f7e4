// The rows the records table shows: group headers, records, sessions and,
// under an opened session, its punches.
import type { AttendanceRecord } from './filter_records';
import { flatten_groups, type FlatRow, type Group } from './grouping';
import type { GroupMode } from './prefs';
import type { SessionRow } from './sessions_view';

export type ListRow =
  | { kind: 'group'; key: string; label: string; count: number; minutes: number | null; collapsed: boolean }
  | { kind: 'record'; record: AttendanceRecord }
  | { kind: 'session'; row: SessionRow }
  | { kind: 'punch'; record: AttendanceRecord; parent: number };

function group_row<T>(row: FlatRow<T>, minutes: (items: T[]) => number | null): ListRow | null {
  if (row.kind !== 'group') return null;
  return { kind: 'group', key: row.group.key, label: row.group.label, count: row.group.items.length, minutes: minutes(row.group.items), collapsed: row.collapsed };
}

export function record_list_rows(groups: Group<AttendanceRecord>[], collapsed: Set<string>, group_by: GroupMode): ListRow[] {
  return flatten_groups(groups, collapsed, group_by !== 'none').map(
    (row) => group_row(row, () => null) ?? { kind: 'record', record: (row as { item: AttendanceRecord }).item },
  );
}

// A group by employee adds up its sessions' hours.
export function session_list_rows(groups: Group<SessionRow>[], collapsed: Set<string>, group_by: GroupMode, expanded: Set<number>): ListRow[] {
  const out: ListRow[] = [];
  const hours_of = (items: SessionRow[]) => (group_by === 'user' ? items.reduce((total, item) => total + (item.minutes ?? 0), 0) : null);
  for (const row of flatten_groups(groups, collapsed, group_by !== 'none')) {
    const header = group_row(row, hours_of);
    if (header) {
      out.push(header);
      continue;
    }
    const item = (row as { item: SessionRow }).item;
    out.push({ kind: 'session', row: item });
    if (expanded.has(item.key)) for (const record of item.session.records) out.push({ kind: 'punch', record, parent: item.key });
  }
  return out;
}
