// Rules of the entries table: the payment filter and its counts, the
// selection of a finalized period's entries, and the keys that move the
// focused row.
import type { PayrollEntry } from '../../lib/commands';

export type PaymentFilter = 'all' | 'unpaid' | 'partial' | 'paid';

export const payment_filters: readonly PaymentFilter[] = ['all', 'unpaid', 'partial', 'paid'];

export function filter_count(entries: PayrollEntry[], filter: PaymentFilter): number {
  return filter === 'all' ? entries.length : entries.filter((entry) => entry.payment_status === filter).length;
}

// A draft has no payments, so every entry shows.
export function shown_entries(entries: PayrollEntry[], filter: PaymentFilter, finalized: boolean): PayrollEntry[] {
  if (!finalized || filter === 'all') return entries;
  return entries.filter((entry) => entry.payment_status === filter);
}

// The header box: exactly the shown entries, or nothing at all once every
// shown entry is already selected.
export function toggle_shown(selected: ReadonlySet<number>, shown: PayrollEntry[]): Set<number> {
  const every = shown.length > 0 && shown.every((entry) => selected.has(entry.id));
  return every ? new Set() : new Set(shown.map((entry) => entry.id));
}

export function toggle_one(selected: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

// The selected entries among all entries, whatever the filter shows.
export function selected_entries(entries: PayrollEntry[], selected: ReadonlySet<number>): PayrollEntry[] {
  return entries.filter((entry) => selected.has(entry.id));
}

export type GridKeyOutcome = { focus: number } | 'open' | null;

// Without a focused row the keys count from row 0, and Arrow Down lands on it.
export function grid_key(key: string, focused: number | null, count: number): GridKeyOutcome {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return { focus: focused === null ? 0 : Math.min(last, focused + 1) };
    case 'ArrowUp':
      return { focus: focused === null ? 0 : Math.max(0, focused - 1) };
    case 'Home':
      return { focus: 0 };
    case 'End':
      return { focus: last };
    case 'Enter':
    case ' ':
      return focused === null ? null : 'open';
    default:
      return null;
  }
}
