// Staffing, suggestions for an empty day, weekly templates and the employee
// pool search of the scheduler.
import { weekday_index } from './calendar';
import { is_empty_cell, set_cell_shift, type ScheduleCell, type ShiftPayload } from './cells';
import { shift_conflicts_for_user } from './conflicts';

export interface CatalogueShift {
  id: number;
  name: string;
  color: string;
  start_time: string;
  end_time: string;
  target: number;
  sort_order: number;
  archived?: boolean;
}

export interface CapacityCell {
  date: string;
  cells: ScheduleCell[];
  filled: number;
  target: number;
  met: boolean;
}

export function capacity_rows(cells: readonly ScheduleCell[], dates: readonly string[], activeShifts: readonly CatalogueShift[]) {
  // Array sort is stable, so equal orders keep the catalogue's order.
  return [...activeShifts]
    .sort((a, b) => a.sort_order - b.sort_order)
    .map((shift) => ({
      shift,
      days: dates.map((date): CapacityCell => {
        const held = cells.filter((cell) => cell.date === date && cell.shiftId === shift.id);
        return { date, cells: held, filled: held.length, target: shift.target, met: held.length >= shift.target };
      }),
    }));
}

export const shift_identity_key = (cell: ShiftPayload) =>
  cell.shiftId !== null ? `def:${cell.shiftId}` : `custom:${cell.name}|${cell.startTime}|${cell.endTime}`;

interface Group {
  cell: ScheduleCell;
  count: number;
  latest: string;
  earliestWeekday: number;
}

function group_shifts(cells: readonly ScheduleCell[]): Group[] {
  const groups = new Map<string, Group>();
  for (const cell of cells) {
    const key = shift_identity_key(cell);
    const group = groups.get(key);
    const weekday = weekday_index(cell.date);
    if (!group) {
      groups.set(key, { cell, count: 1, latest: cell.date, earliestWeekday: weekday });
      continue;
    }
    group.count += 1;
    if (cell.date > group.latest) group.latest = cell.date;
    group.earliestWeekday = Math.min(group.earliestWeekday, weekday);
  }
  return [...groups.values()];
}

// The first group that no later group beats: insertion order breaks full ties.
function best(groups: Group[], better: (a: Group, b: Group) => boolean): Group | null {
  return groups.reduce<Group | null>((winner, group) => (winner === null || better(group, winner) ? group : winner), null);
}

const holds_shift = (cell: ScheduleCell, userId: number) => cell.userId === userId && !is_empty_cell(cell);

export function most_frequent_shift_on_weekday(history: readonly ScheduleCell[], userId: number, date: string): ScheduleCell | null {
  const weekday = weekday_index(date);
  const groups = group_shifts(history.filter((cell) => holds_shift(cell, userId) && weekday_index(cell.date) === weekday));
  return best(groups, (a, b) => a.count > b.count || (a.count === b.count && a.latest > b.latest))?.cell ?? null;
}

export function most_frequent_shift_this_week(week: readonly ScheduleCell[], userId: number): ScheduleCell | null {
  const groups = group_shifts(week.filter((cell) => holds_shift(cell, userId)));
  return best(groups, (a, b) => a.count > b.count || (a.count === b.count && a.earliestWeekday < b.earliestWeekday))?.cell ?? null;
}

export function refresh_from_catalogue(payload: ShiftPayload, catalogue: readonly CatalogueShift[]): ShiftPayload {
  const shift = payload.shiftId === null ? undefined : catalogue.find((entry) => entry.id === payload.shiftId);
  if (!shift) return payload;
  return { shiftId: shift.id, name: shift.name, color: shift.color, startTime: shift.start_time, endTime: shift.end_time };
}

export interface ShiftSuggestion {
  payload: ShiftPayload;
  source: 'history' | 'week';
}

export function suggest_shift_for_cell(
  week: readonly ScheduleCell[],
  history: readonly ScheduleCell[],
  userId: number,
  date: string,
  catalogue: readonly CatalogueShift[],
): ShiftSuggestion | null {
  const fromHistory = most_frequent_shift_on_weekday(history, userId, date);
  const found = fromHistory ?? most_frequent_shift_this_week(week, userId);
  if (!found) return null;
  const payload = { shiftId: found.shiftId, name: found.name, color: found.color, startTime: found.startTime, endTime: found.endTime };
  return { payload: refresh_from_catalogue(payload, catalogue), source: fromHistory ? 'history' : 'week' };
}

export function suggestion_would_conflict(cells: readonly ScheduleCell[], userId: number, date: string, payload: ShiftPayload, cap: number): boolean {
  const cell = cells.find((c) => c.userId === userId && c.date === date);
  if (!cell || !is_empty_cell(cell)) return true;
  return shift_conflicts_for_user(set_cell_shift(cells, userId, date, payload), userId, cap).length > 0;
}

export interface ShiftTemplate {
  user_id: number;
  day_of_week: number;
  shift_id: number | null;
  effective_from: string;
  effective_to: string | null;
  [key: string]: unknown;
}

export function template_in_effect<T extends ShiftTemplate>(templates: readonly T[], userId: number, date: string): T | null {
  const weekday = weekday_index(date);
  let chosen: T | null = null;
  for (const template of templates) {
    const applies =
      template.user_id === userId &&
      template.day_of_week === weekday &&
      template.effective_from <= date &&
      (template.effective_to === null || template.effective_to >= date);
    if (applies && (chosen === null || template.effective_from > chosen.effective_from)) chosen = template;
  }
  return chosen;
}

export function series_template_input(userId: number, date: string, payload: ShiftPayload | null, until: string | null) {
  return {
    user_id: userId,
    day_of_week: weekday_index(date),
    shift_id: payload?.shiftId ?? null,
    name: payload?.name ?? '',
    color: payload?.color ?? 'muted',
    start_time: payload?.startTime ?? '',
    end_time: payload?.endTime ?? '',
    effective_from: date,
    effective_to: until,
  };
}

export function filter_pool<E extends { uid: number; name: string; user_id: string }>(employees: readonly E[], query: string): E[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...employees];
  return employees.filter(
    (e) => e.name.toLowerCase().includes(needle) || String(e.uid).includes(needle) || e.user_id.toLowerCase().includes(needle),
  );
}
