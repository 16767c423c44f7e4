// Search, filters and sorting of the employee register's list.
import type { Row } from '../../lib/statements';
import { is_admin, is_disabled } from './employee_form';

export type RoleFilter = 'all' | 'user' | 'admin';
export type StatusFilter = 'all' | 'active' | 'disabled';
export type Filters = { role: RoleFilter; status: StatusFilter; department: string; show_deleted: boolean };
export type SortKey = 'name' | 'user_id' | 'role' | 'department' | 'updated';
export type SortDirection = 'asc' | 'desc';

export const no_filters: Filters = { role: 'all', status: 'all', department: 'all', show_deleted: false };

const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));

export function department_options(rows: Row[]): string[] {
  const names = new Set<string>();
  for (const row of rows) {
    const department = text(row.department);
    if (department !== '') names.add(department);
  }
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function active_filter_count(filters: Filters): number {
  return (
    Number(filters.role !== 'all') +
    Number(filters.status !== 'all') +
    Number(filters.department !== 'all') +
    Number(filters.show_deleted)
  );
}

export function filter_employees(rows: Row[], search: string, filters: Filters): Row[] {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (needle !== '' && !text(row.name).toLowerCase().includes(needle) && !text(row.user_id).toLowerCase().includes(needle)) {
      return false;
    }
    if (filters.role === 'admin' && !is_admin(row.privilege)) return false;
    if (filters.role === 'user' && is_admin(row.privilege)) return false;
    if (filters.status === 'active' && is_disabled(row.privilege)) return false;
    if (filters.status === 'disabled' && !is_disabled(row.privilege)) return false;
    if (filters.department !== 'all' && text(row.department) !== filters.department) return false;
    return true;
  });
}

function sort_value(row: Row, key: SortKey): string | number {
  switch (key) {
    case 'role':
      return Number(row.privilege) || 0;
    case 'updated':
      return text(row.updated_at);
    default:
      return text(row[key]).toLowerCase();
  }
}

// A stable sort: equal keys keep the order the rows were loaded in.
export function sort_employees(rows: Row[], key: SortKey, direction: SortDirection): Row[] {
  const sign = direction === 'asc' ? 1 : -1;
  return rows
    .map((row, index) => ({ row, index, value: sort_value(row, key) }))
    .sort((a, b) => (a.value < b.value ? -sign : a.value > b.value ? sign : a.index - b.index))
    .map((entry) => entry.row);
}

export function next_sort(current: { key: SortKey; direction: SortDirection }, clicked: SortKey) {
  if (current.key === clicked) return { key: clicked, direction: current.direction === 'asc' ? ('desc' as const) : ('asc' as const) };
  return { key: clicked, direction: 'asc' as const };
}

// ▲ ascending, ▼ descending; swapped in right-to-left layout.
export function sort_arrow(direction: SortDirection, layout: 'ltr' | 'rtl'): string {
  const ascending = direction === 'asc';
  return ascending !== (layout === 'rtl') ? '▲' : '▼';
}
