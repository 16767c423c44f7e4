// The scheduler's in-memory week: one cell per employee and date, and the
// database changes each edit implies (written when the week is published).
export type ShiftColor = 'primary' | 'success' | 'info' | 'warning' | 'danger' | 'muted';
export type CellSource = 'default' | 'template' | 'assignment';
export type CellStatus = 'scheduled' | 'confirmed' | 'cancelled' | 'pending';

export interface ShiftPayload {
  shiftId: number | null;
  name: string;
  color: ShiftColor | string;
  startTime: string;
  endTime: string;
}

export interface ScheduleCell extends ShiftPayload {
  userId: number;
  date: string;
  source: CellSource;
  status: CellStatus | string;
  note: string;
  overrideId: number | null;
  approvedLeave?: boolean;
}

export interface PendingAssignment extends ShiftPayload {
  userId: number;
  date: string;
  status: string;
  note: string;
}

export interface ScheduleChange {
  writes: PendingAssignment[];
  deletes: number[];
}

export interface CellPosition {
  userId: number;
  date: string;
}

export const is_empty_cell = (cell: Pick<ScheduleCell, 'shiftId' | 'name' | 'startTime'>) =>
  cell.shiftId === null && !cell.name && !cell.startTime;

// What a calendar cell draws: a shift block when it names a shift or a start
// time; a cell holding only an id (a shift since renamed away) draws nothing.
export const shows_shift = (cell: Pick<ScheduleCell, 'name' | 'startTime'>) => Boolean(cell.name) || Boolean(cell.startTime);

export function empty_cell(userId: number, date: string): ScheduleCell {
  return { userId, date, shiftId: null, name: '', color: 'muted', startTime: '', endTime: '', source: 'default', status: 'scheduled', note: '', overrideId: null };
}

const find = (cells: readonly ScheduleCell[], at: CellPosition) =>
  cells.findIndex((cell) => cell.userId === at.userId && cell.date === at.date);

const payload_of = (cell: ShiftPayload): ShiftPayload => ({
  shiftId: cell.shiftId,
  name: cell.name,
  color: cell.color,
  startTime: cell.startTime,
  endTime: cell.endTime,
});

const blank_write = (at: CellPosition): PendingAssignment => ({
  userId: at.userId,
  date: at.date,
  shiftId: null,
  name: '',
  color: 'muted',
  startTime: '',
  endTime: '',
  status: 'scheduled',
  note: '',
});

export const same_shift_cell = (a: ShiftPayload, b: ShiftPayload) =>
  a.shiftId === b.shiftId && a.name === b.name && a.startTime === b.startTime && a.endTime === b.endTime && a.color === b.color;

export function set_cell_shift(cells: readonly ScheduleCell[], userId: number, date: string, payload: ShiftPayload): ScheduleCell[] {
  const index = find(cells, { userId, date });
  if (index < 0 || same_shift_cell(cells[index], payload)) return [...cells];
  const cell = cells[index];
  const next = [...cells];
  next[index] = { ...cell, ...payload_of(payload), source: 'assignment', overrideId: null, status: is_empty_cell(cell) ? 'scheduled' : cell.status };
  return next;
}

function move_targets(cells: readonly ScheduleCell[], from: CellPosition, to: CellPosition) {
  if (from.userId === to.userId && from.date === to.date) return null;
  const source = find(cells, from);
  const target = find(cells, to);
  if (source < 0 || target < 0 || is_empty_cell(cells[source])) return null;
  return { source, target };
}

export function move_cell(cells: readonly ScheduleCell[], from: CellPosition, to: CellPosition): ScheduleCell[] {
  const found = move_targets(cells, from, to);
  if (!found) return [...cells];
  const source = cells[found.source];
  const next = [...cells];
  next[found.target] = {
    ...cells[found.target],
    ...payload_of(source),
    status: source.status,
    note: source.note,
    source: 'assignment',
    overrideId: null,
  };
  next[found.source] = { ...empty_cell(source.userId, source.date), approvedLeave: source.approvedLeave };
  if (next[found.source].approvedLeave === undefined) delete next[found.source].approvedLeave;
  return next;
}

export function changes_for_move(cells: readonly ScheduleCell[], from: CellPosition, to: CellPosition): ScheduleChange {
  const found = move_targets(cells, from, to);
  if (!found) return { writes: [], deletes: [] };
  const source = cells[found.source];
  const target = cells[found.target];
  const writes: PendingAssignment[] = [
    { userId: target.userId, date: target.date, ...payload_of(source), status: source.status, note: source.note },
  ];
  // Without a stored row to delete, a blank write keeps a template or
  // default shift from coming back on the emptied day.
  if (source.overrideId !== null) return { writes, deletes: [source.overrideId] };
  return { writes: [...writes, blank_write(source)], deletes: [] };
}

export function changes_for_removal(cell: ScheduleCell): ScheduleChange {
  if (is_empty_cell(cell)) return { writes: [], deletes: [] };
  if (cell.overrideId !== null) return { writes: [], deletes: [cell.overrideId] };
  return { writes: [blank_write(cell)], deletes: [] };
}

export interface StampResult {
  cells: ScheduleCell[];
  stamped: CellPosition[];
  skipped: CellPosition[];
}

export function stamp_cells(cells: readonly ScheduleCell[], from: CellPosition, targets: readonly CellPosition[]): StampResult {
  const sourceIndex = find(cells, from);
  if (sourceIndex < 0 || is_empty_cell(cells[sourceIndex])) return { cells: [...cells], stamped: [], skipped: [...targets] };
  const source = cells[sourceIndex];
  const next = [...cells];
  const stamped: CellPosition[] = [];
  const skipped: CellPosition[] = [];
  for (const target of targets) {
    const index = find(next, target);
    if (index < 0 || !is_empty_cell(next[index])) {
      skipped.push(target);
      continue;
    }
    next[index] = { ...next[index], ...payload_of(source), status: source.status, note: source.note, source: 'assignment' };
    stamped.push(target);
  }
  return { cells: next, stamped, skipped };
}

export function changes_for_stamp(cells: readonly ScheduleCell[], from: CellPosition, targets: readonly CellPosition[]): ScheduleChange {
  const { stamped } = stamp_cells(cells, from, targets);
  const source = cells[find(cells, from)];
  return {
    writes: stamped.map((at) => ({ ...at, ...payload_of(source), status: source.status, note: source.note })),
    deletes: [],
  };
}

// A day as the shift calendar reports it.
export interface ShiftCalendarDay {
  date: string;
  user_id: number;
  shift_id: number | null;
  name: string;
  color: string;
  start_time: string;
  end_time: string;
  status: string;
  source: string;
  note: string | null;
  override_id: number | null;
}

export function cell_from_calendar_day(userId: number, date: string, row: ShiftCalendarDay | undefined): ScheduleCell {
  // A stored blank "off" day reads back as an empty cell.
  if (!row || (row.shift_id === null && !row.name && !row.start_time)) return empty_cell(userId, date);
  return {
    userId,
    date,
    shiftId: row.shift_id,
    name: row.name,
    color: row.color,
    startTime: row.start_time,
    endTime: row.end_time,
    source: row.source as CellSource,
    status: row.status,
    note: row.note ?? '',
    overrideId: row.override_id,
  };
}

// The part of an approved leave request the week needs: whose it is and the
// dates it covers, both ends included.
export interface ApprovedLeave {
  user_id: number;
  start_date: string;
  end_date: string;
}

// Dates are "YYYY-MM-DD", so text order is calendar order.
const leave_covers = (leave: ApprovedLeave, uid: number, date: string) =>
  leave.user_id === uid && leave.start_date <= date && date <= leave.end_date;

export function cells_from_calendar(
  dates: readonly string[],
  employees: readonly { uid: number }[],
  rows: readonly ShiftCalendarDay[],
  approvedLeave: readonly ApprovedLeave[] = [],
): ScheduleCell[] {
  const byKey = new Map(rows.map((row) => [`${row.user_id}|${row.date}`, row]));
  return employees.flatMap(({ uid }) =>
    dates.map((date) => {
      const cell = cell_from_calendar_day(uid, date, byKey.get(`${uid}|${date}`));
      // Leave marks the day whatever it holds; the shift stays so the
      // planner sees what the absence collides with.
      if (approvedLeave.some((leave) => leave_covers(leave, uid, date))) cell.approvedLeave = true;
      return cell;
    }),
  );
}

export function apply_pending_changes(
  cells: readonly ScheduleCell[],
  pending: ReadonlyMap<string, PendingAssignment>,
  deleted: ReadonlySet<number>,
): ScheduleCell[] {
  return cells.map((cell) => {
    const write = pending.get(`${cell.userId}|${cell.date}`);
    if (write) return { ...cell, ...payload_of(write), status: write.status, note: write.note, source: 'assignment' };
    if (cell.overrideId !== null && deleted.has(cell.overrideId)) {
      const emptied: ScheduleCell = empty_cell(cell.userId, cell.date);
      if (cell.approvedLeave !== undefined) emptied.approvedLeave = cell.approvedLeave;
      return emptied;
    }
    return cell;
  });
}
