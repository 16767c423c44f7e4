// What the planning tools show beside the grid: the suggestion offered on an
// empty day, the conflicts panel's entries and the pool's leave marks.
import {
  cell_key,
  same_shift_cell,
  suggest_shift_for_cell,
  suggestion_would_conflict,
  weekly_hours,
  type ApprovedLeave,
  type CatalogueShift,
  type CellPosition,
  type ScheduleCell,
  type ShiftConflict,
  type ShiftPayload,
} from '../../lib/scheduling';

// The suggestion for an empty day, only when taking it breaks no rule.
export function offered_suggestion(
  cells: readonly ScheduleCell[],
  history: readonly ScheduleCell[],
  at: CellPosition,
  catalogue: readonly CatalogueShift[],
  cap: number,
): ShiftPayload | null {
  const found = suggest_shift_for_cell(cells, history, at.userId, at.date, catalogue);
  if (!found || suggestion_would_conflict(cells, at.userId, at.date, found.payload, cap)) return null;
  return found.payload;
}

export interface ConflictEntry<E> {
  employee: E;
  conflicts: ShiftConflict[];
  hours: number;
  // The employee's conflict days still shown, in date order.
  dates: string[];
}

// One entry per employee with conflict days (`conflicts_by_cell`) not
// dismissed, in the employees' order. A day stays dismissed while it holds
// the shift it held when it was dismissed.
export function conflict_entries<E extends { uid: number }>(
  employees: readonly E[],
  cells: readonly ScheduleCell[],
  by_cell: ReadonlyMap<string, ShiftConflict[]>,
  dismissed: ReadonlyMap<string, ShiftPayload>,
): ConflictEntry<E>[] {
  if (by_cell.size === 0) return [];
  // Every shift day of an employee with conflicts is marked, so the marked
  // days give the week's hours as well.
  const marked = new Map<number, ScheduleCell[]>();
  for (const cell of cells) {
    if (!by_cell.has(cell_key(cell))) continue;
    const own = marked.get(cell.userId);
    if (own) own.push(cell);
    else marked.set(cell.userId, [cell]);
  }
  return employees.flatMap((employee) => {
    const own = marked.get(employee.uid);
    const shown = (own ?? []).filter((cell) => {
      const seen = dismissed.get(cell_key(cell));
      return seen === undefined || !same_shift_cell(seen, cell);
    });
    const dates = shown.map((cell) => cell.date).sort();
    if (!own || dates.length === 0) return [];
    return [{ employee, conflicts: by_cell.get(cell_key(own[0]))!, hours: weekly_hours(own, employee.uid), dates }];
  });
}

// For each of the given dates, the employees with approved leave covering
// it. A request without both dates, or ending before it starts, marks
// nothing.
export function leave_by_date(leave: readonly Partial<ApprovedLeave>[], dates: readonly string[]): Map<string, Set<number>> {
  const sets = new Map(dates.map((date) => [date, new Set<number>()]));
  for (const entry of leave) {
    if (!entry.start_date || !entry.end_date || entry.end_date < entry.start_date || entry.user_id === undefined) continue;
    for (const date of dates) {
      if (entry.start_date <= date && date <= entry.end_date) sets.get(date)!.add(entry.user_id);
    }
  }
  return sets;
}

export function on_leave_in(sets: ReadonlyMap<string, ReadonlySet<number>>, uid: number): boolean {
  for (const set of sets.values()) if (set.has(uid)) return true;
  return false;
}
