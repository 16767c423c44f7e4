// Conflicts of one employee's week: shifts that overlap on the absolute
// minute line, and weekly hours above the workspace's cap.
import { date_start_ms } from '../pairing/timestamps';
import { is_empty_cell, move_cell, type CellPosition, type ScheduleCell } from './cells';
import { clock_minutes_of, shift_duration_minutes } from './shift_time';

export type ShiftConflict = 'overlap' | 'hours';

export const default_weekly_hours_cap = 40;

export function weekly_hours_cap(setting: number | null | undefined): number {
  return typeof setting === 'number' && setting > 0 ? setting : default_weekly_hours_cap;
}

const timed_shifts = (cells: readonly ScheduleCell[], userId: number) =>
  cells.filter((cell) => cell.userId === userId && !is_empty_cell(cell) && cell.startTime);

export function weekly_hours(cells: readonly ScheduleCell[], userId: number): number {
  return timed_shifts(cells, userId).reduce((sum, cell) => sum + shift_minutes(cell), 0) / 60;
}

// A shift without a readable end adds no interval and no hours.
const readable = (time: string) => /^\d{2}:\d{2}$/.test(time);
const shift_minutes = (cell: ScheduleCell) =>
  readable(cell.startTime) && readable(cell.endTime) ? shift_duration_minutes(cell.startTime, cell.endTime) : 0;

export function shift_conflicts_for_user(cells: readonly ScheduleCell[], userId: number, cap: number): ShiftConflict[] {
  const shifts = timed_shifts(cells, userId);
  if (shifts.length === 0) return [];
  const intervals = shifts
    .filter((cell) => readable(cell.startTime) && readable(cell.endTime) && !Number.isNaN(date_start_ms(cell.date)))
    .map((cell) => {
      const day = Math.round(date_start_ms(cell.date) / 86_400_000) * 1440;
      const start = day + clock_minutes_of(cell.startTime);
      let end = day + clock_minutes_of(cell.endTime);
      if (end <= start) end += 1440;
      return { start, end };
    })
    .sort((a, b) => a.start - b.start);
  const conflicts: ShiftConflict[] = [];
  if (intervals.some((interval, i) => i > 0 && interval.start < intervals[i - 1].end)) conflicts.push('overlap');
  if (weekly_hours(cells, userId) > cap) conflicts.push('hours');
  return conflicts;
}

export const cell_key = (at: CellPosition) => `${at.userId}|${at.date}`;

export function conflicts_by_cell(cells: readonly ScheduleCell[], cap: number): Map<string, ShiftConflict[]> {
  // Each employee's cells once, so a week of a few thousand employees stays
  // linear in its cells.
  const by_user = new Map<number, ScheduleCell[]>();
  for (const cell of cells) {
    const own = by_user.get(cell.userId);
    if (own) own.push(cell);
    else by_user.set(cell.userId, [cell]);
  }
  const result = new Map<string, ShiftConflict[]>();
  for (const [userId, own] of by_user) {
    const conflicts = shift_conflicts_for_user(own, userId, cap);
    if (conflicts.length === 0) continue;
    for (const cell of own) {
      if (!is_empty_cell(cell)) result.set(cell_key(cell), conflicts);
    }
  }
  return result;
}

export function conflict_label_suffix(conflicts: readonly ShiftConflict[] | undefined, translate: (key: string) => string): string {
  const overlap = conflicts?.includes('overlap') ?? false;
  const hours = conflicts?.includes('hours') ?? false;
  if (overlap && hours) return translate('scheduler.conflict.suffix_both');
  if (overlap) return translate('scheduler.conflict.suffix_overlap');
  if (hours) return translate('scheduler.conflict.suffix_hours');
  return '';
}

export function simulate_move(cells: readonly ScheduleCell[], from: CellPosition, to: CellPosition, cap: number) {
  const moved = move_cell(cells, from, to);
  return { cells: moved, conflicts: shift_conflicts_for_user(moved, to.userId, cap), weeklyHours: weekly_hours(moved, to.userId) };
}
