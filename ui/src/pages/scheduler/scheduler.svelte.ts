// The scheduler's week in memory: which week is shown, its cells and the
// history before it, the changes waiting to be published, the undo stack and
// each employee's cached weekly templates. The page draws this state and
// turns its outcomes into notifications; the backend is reached only through
// the commands handed in, so the tests run it on a fake.
import {
  add_days,
  apply_pending_changes,
  cells_from_calendar,
  changes_for_move,
  changes_for_removal,
  cell_key,
  changes_for_stamp,
  empty_cell,
  move_cell,
  same_shift_cell,
  set_cell_shift,
  stamp_cells,
  is_empty_cell,
  series_template_input,
  template_in_effect,
  week_dates,
  week_start_date,
  type ApprovedLeave,
  type CellPosition,
  type PendingAssignment,
  type ScheduleCell,
  type ScheduleChange,
  type ShiftCalendarDay,
  type ShiftPayload,
} from '../../lib/scheduling';
import { calendar_date_text } from '../../lib/i18n';
import type { LeaveRequest, ShiftAssignmentInput, ShiftDef, ShiftTemplateInput, ShiftTemplateRecord } from '../../lib/commands';

export type SchedulerEmployee = { uid: number; name: string; user_id: string };

export interface SchedulerBackend {
  get_shift_calendar_range(from: string, to: string, userIds: number[]): Promise<ShiftCalendarDay[]>;
  fetch_leave_requests(status: string | null): Promise<LeaveRequest[]>;
  get_shift_defs(): Promise<ShiftDef[]>;
  get_shift_templates(userId: number): Promise<ShiftTemplateRecord[]>;
  save_shift_template(input: ShiftTemplateInput): Promise<unknown>;
  delete_shift_template(id: number): Promise<unknown>;
  save_shift_assignment(input: ShiftAssignmentInput): Promise<unknown>;
  delete_shift_assignment(id: number): Promise<unknown>;
  // Told after stored changes, each employee (uid) with the first date a
  // change touches, so their attendance is computed again with the plan.
  schedule_changed?(changes: ScheduleChangeAt[]): Promise<void>;
}

export type ScheduleChangeAt = { userId: number; from: string };

export interface Snapshot {
  id: number;
  week: string;
  cells: ScheduleCell[];
  writes: Map<string, PendingAssignment>;
  deletes: Set<number>;
}

export type AssignOutcome = { kind: 'none' } | { kind: 'already' } | { kind: 'assigned'; snapshot: number | null };

export type UndoOutcome = 'undone' | 'unavailable' | 'nothing';

export type PublishOutcome = { ok: true } | { ok: false; error: unknown };

// What a one-day save puts into the cell: a shift, or nothing ("off").
export type DaySave = { payload: ShiftPayload | null; status: string; note: string };

export const history_days = 63;
export const undo_limit = 20;

const key_of = (at: CellPosition) => `${at.userId}|${at.date}`;

// The local calendar date, as the week's dates are written.
export function today_text(now = new Date()): string {
  return calendar_date_text(now);
}

function write_input(write: PendingAssignment): ShiftAssignmentInput {
  return {
    user_id: write.userId,
    date: write.date,
    shift_id: write.shiftId,
    name: write.name,
    color: write.color,
    start_time: write.startTime,
    end_time: write.endTime,
    status: write.status,
    note: write.note,
  };
}

// An "off" day is written as a blank assignment, keeping only the note.
function day_write(at: CellPosition, save: DaySave): PendingAssignment {
  const payload = save.payload ?? { shiftId: null, name: '', color: 'muted', startTime: '', endTime: '' };
  return { userId: at.userId, date: at.date, ...payload, status: save.status, note: save.note };
}

export class Scheduler {
  employees = $state.raw<SchedulerEmployee[]>([]);
  first_weekday = $state(0);
  week_start = $state('');
  cells = $state.raw<ScheduleCell[]>([]);
  history = $state.raw<ScheduleCell[]>([]);
  approved_leave = $state.raw<ApprovedLeave[]>([]);
  loading = $state(false);
  loaded_once = $state(false);
  load_error = $state<string | null>(null);

  catalogue = $state.raw<ShiftDef[]>([]);
  catalogue_loading = $state(false);
  catalogue_error = $state<string | null>(null);

  pending_writes = $state.raw<Map<string, PendingAssignment>>(new Map());
  pending_deletes = $state.raw<Set<number>>(new Set());
  undo_stack = $state.raw<Snapshot[]>([]);
  publishing = $state<{ done: number; total: number } | null>(null);
  templates_cache = $state.raw<Map<number, ShiftTemplateRecord[]>>(new Map());

  // The stamp brush's source cell (the brush itself is drawn by the shift
  // tools); a reload disarms it when that cell is gone or emptied.
  stamp = $state<CellPosition | null>(null);

  // Conflict days the planner chose not to see, by "uid|date", with the
  // shift each held then. They stay hidden while that shift stays as it was,
  // whichever weeks are loaded meanwhile; a changed shift, or a new conflict
  // day, shows again. A reload of the page forgets them.
  dismissed_conflicts = $state.raw<Map<string, ShiftPayload>>(new Map());

  #request = 0;
  #next_snapshot = 1;
  // Each stored assignment seen, by id: the day a delete of it changes.
  #assignment_days = new Map<number, ScheduleChangeAt>();
  readonly #backend: SchedulerBackend;
  readonly #error_text: (error: unknown) => string;

  constructor(backend: SchedulerBackend, error_text: (error: unknown) => string) {
    this.#backend = backend;
    this.#error_text = error_text;
  }

  get dates(): string[] {
    return this.week_start ? week_dates(this.week_start) : [];
  }

  get pending_count(): number {
    return this.pending_writes.size + this.pending_deletes.size;
  }

  get can_undo(): boolean {
    return this.undo_stack.length > 0 && this.publishing === null;
  }

  get active_shifts(): ShiftDef[] {
    return this.catalogue.filter((shift) => !shift.archived);
  }

  dismiss_conflicts(userId: number, dates: readonly string[]): void {
    const next = new Map(this.dismissed_conflicts);
    for (const date of dates) {
      const cell = this.cell_at({ userId, date });
      if (cell) next.set(cell_key(cell), cell);
    }
    this.dismissed_conflicts = next;
  }

  cell_at(at: CellPosition): ScheduleCell | undefined {
    return this.cells.find((cell) => cell.userId === at.userId && cell.date === at.date);
  }

  // Shows the week holding `day`, counted from the layout's first weekday.
  show_week_of(day: string, first_weekday = this.first_weekday): void {
    this.first_weekday = first_weekday;
    this.week_start = week_start_date(day, first_weekday);
  }

  move_week(weeks: number): void {
    this.week_start = add_days(this.week_start, weeks * 7);
  }

  // Loads the shown week. Only the latest request's answer is used, so a
  // slow answer for a week already left never overwrites the current one.
  async load_week(): Promise<void> {
    const request = ++this.#request;
    if (this.employees.length === 0) {
      this.cells = [];
      this.history = [];
      this.load_error = null;
      this.loading = false;
      return;
    }
    const week = this.week_start;
    const dates = week_dates(week);
    const employees = this.employees;
    this.loading = true;
    try {
      const [rows, leave] = await Promise.all([
        this.#backend.get_shift_calendar_range(add_days(week, -history_days), dates[6], employees.map((e) => e.uid)),
        this.#backend.fetch_leave_requests('approved').catch(() => [] as LeaveRequest[]),
      ]);
      if (request !== this.#request) return;
      const approved = leave.filter((entry) => entry.start_date && entry.end_date && entry.start_date <= entry.end_date);
      this.approved_leave = approved;
      const week_cells = cells_from_calendar(dates, employees, rows, approved);
      for (const cell of week_cells) {
        if (cell.overrideId !== null) this.#assignment_days.set(cell.overrideId, { userId: cell.userId, from: cell.date });
      }
      this.cells = apply_pending_changes(week_cells, this.pending_writes, this.pending_deletes);
      const history_rows = rows.filter((row) => row.date < week);
      const history_dates = [...new Set(history_rows.map((row) => row.date))].sort();
      this.history = cells_from_calendar(history_dates, employees, history_rows).filter((cell) => !is_empty_cell(cell));
      this.load_error = null;
      this.loaded_once = true;
      if (this.stamp) {
        const source = this.cell_at(this.stamp);
        if (!source || is_empty_cell(source)) this.stamp = null;
      }
    } catch (error) {
      if (request !== this.#request) return;
      this.load_error = this.#error_text(error);
      this.cells = [];
      this.history = [];
    } finally {
      if (request === this.#request) this.loading = false;
    }
  }

  async load_catalogue(): Promise<void> {
    this.catalogue_loading = true;
    try {
      this.catalogue = await this.#backend.get_shift_defs();
      this.catalogue_error = null;
    } catch (error) {
      this.catalogue_error = this.#error_text(error);
    } finally {
      this.catalogue_loading = false;
    }
  }

  // The employee's templates, from the cache or the backend.
  async templates_of(userId: number): Promise<ShiftTemplateRecord[]> {
    const cached = this.templates_cache.get(userId);
    if (cached) return cached;
    const loaded = await this.#backend.get_shift_templates(userId);
    this.cache_templates(userId, loaded);
    return loaded;
  }

  cache_templates(userId: number, templates: ShiftTemplateRecord[]): void {
    const next = new Map(this.templates_cache);
    next.set(userId, templates);
    this.templates_cache = next;
  }

  drop_templates(userId: number): void {
    const next = new Map(this.templates_cache);
    next.delete(userId);
    this.templates_cache = next;
  }

  // Snapshots ---------------------------------------------------------------

  push_snapshot(): number | null {
    if (this.publishing !== null) return null;
    const snapshot: Snapshot = {
      id: this.#next_snapshot++,
      week: this.week_start,
      cells: this.cells.map((cell) => ({ ...cell })),
      writes: new Map(this.pending_writes),
      deletes: new Set(this.pending_deletes),
    };
    this.undo_stack = [...this.undo_stack, snapshot].slice(-undo_limit);
    return snapshot.id;
  }

  // A snapshot taken for a change that did not happen (a sweep that
  // stamped nothing).
  drop_snapshot(id: number): void {
    this.undo_stack = this.undo_stack.filter((snapshot) => snapshot.id !== id);
  }

  clear_undo(): void {
    this.undo_stack = [];
  }

  // Undo of the newest snapshot; `id` names the snapshot a notification's
  // Undo was made for, which must still be the newest.
  undo(id?: number): UndoOutcome {
    const newest = this.undo_stack.at(-1);
    if (id !== undefined && newest?.id !== id) return 'unavailable';
    if (!newest || !this.can_undo) return 'nothing';
    this.undo_stack = this.undo_stack.slice(0, -1);
    this.pending_writes = new Map(newest.writes);
    this.pending_deletes = new Set(newest.deletes);
    if (newest.week === this.week_start) this.cells = newest.cells;
    else void this.load_week();
    return 'undone';
  }

  // Pending changes ---------------------------------------------------------

  add_changes(change: ScheduleChange): void {
    if (change.writes.length > 0) {
      const writes = new Map(this.pending_writes);
      for (const write of change.writes) writes.set(key_of(write), write);
      this.pending_writes = writes;
    }
    if (change.deletes.length > 0) this.pending_deletes = new Set([...this.pending_deletes, ...change.deletes]);
  }

  drop_write(at: CellPosition): void {
    if (!this.pending_writes.has(key_of(at))) return;
    const writes = new Map(this.pending_writes);
    writes.delete(key_of(at));
    this.pending_writes = writes;
  }

  #replace_cell(at: CellPosition, make: (cell: ScheduleCell) => ScheduleCell): void {
    this.cells = this.cells.map((cell) => (cell.userId === at.userId && cell.date === at.date ? make(cell) : cell));
  }

  #emptied(cell: ScheduleCell): ScheduleCell {
    const emptied = empty_cell(cell.userId, cell.date);
    if (cell.approvedLeave !== undefined) emptied.approvedLeave = cell.approvedLeave;
    return emptied;
  }

  // Removing a day's shift; the snapshot's id for the notification's Undo,
  // or null when there was nothing to remove.
  remove_day(at: CellPosition): number | null {
    const cell = this.cell_at(at);
    if (!cell || is_empty_cell(cell)) return null;
    const snapshot = this.push_snapshot();
    this.#replace_cell(at, (c) => this.#emptied(c));
    this.drop_write(at);
    this.add_changes(changes_for_removal(cell));
    return snapshot;
  }

  #apply_day(at: CellPosition, save: DaySave): void {
    this.#replace_cell(at, (cell) => {
      const base = save.payload === null ? this.#emptied(cell) : { ...cell, ...save.payload };
      const source = is_empty_cell(cell) && save.payload !== null ? 'assignment' : base.source;
      return { ...base, status: save.status, note: save.note, source, overrideId: save.payload === null ? null : cell.overrideId };
    });
  }

  // Putting a catalogue shift on a day (the pool or the assign dialog). The
  // day keeps its status (a new day is "scheduled") and note.
  assign(at: CellPosition, shift: ShiftPayload | undefined): AssignOutcome {
    const cell = this.cell_at(at);
    if (!cell || !shift) return { kind: 'none' };
    if (same_shift_cell(cell, shift)) return { kind: 'already' };
    const snapshot = this.push_snapshot();
    this.cells = set_cell_shift(this.cells, at.userId, at.date, shift);
    const assigned = this.cell_at(at)!;
    this.add_changes({ writes: [{ ...at, ...shift, status: assigned.status, note: assigned.note }], deletes: [] });
    return { kind: 'assigned', snapshot };
  }

  // Dragging a day's shift onto another day or employee; null when nothing
  // moved. The source day's own pending write gives way to the move's.
  move(from: CellPosition, to: CellPosition): number | null {
    const change = changes_for_move(this.cells, from, to);
    if (change.writes.length === 0) return null;
    const snapshot = this.push_snapshot();
    this.drop_write(from);
    this.cells = move_cell(this.cells, from, to);
    this.add_changes(change);
    return snapshot;
  }

  // Copies the source day onto the empty targets at a click: the stamped
  // days and the snapshot taken for them (none when nothing was stamped).
  stamp_days(from: CellPosition, targets: readonly CellPosition[]): { stamped: CellPosition[]; snapshot: number | null } {
    const result = stamp_cells(this.cells, from, targets);
    if (result.stamped.length === 0) return { stamped: [], snapshot: null };
    const snapshot = this.push_snapshot();
    const change = changes_for_stamp(this.cells, from, result.stamped);
    this.cells = result.cells;
    this.add_changes(change);
    return { stamped: result.stamped, snapshot };
  }

  // Saving one day: the cell changes at once, the write waits for Publish.
  save_day(at: CellPosition, save: DaySave): number | null {
    if (!this.cell_at(at)) return null;
    const snapshot = this.push_snapshot();
    this.#apply_day(at, save);
    this.add_changes({ writes: [day_write(at, save)], deletes: [] });
    return snapshot;
  }

  // Saving a weekly series: written at once as the employee's template for
  // that weekday, replacing any dated change of that day; the week reloads
  // whatever the answer.
  async save_series(at: CellPosition, save: DaySave, until: string | null): Promise<PublishOutcome> {
    const cell = this.cell_at(at);
    if (!cell) return { ok: true };
    this.clear_undo();
    this.#apply_day(at, save);
    this.drop_write(at);
    this.drop_templates(at.userId);
    const end = until && until >= at.date ? until : null;
    const writes: Promise<unknown>[] = [];
    if (cell.overrideId !== null) writes.push(this.#backend.delete_shift_assignment(cell.overrideId));
    writes.push(this.#backend.save_shift_template(series_template_input(at.userId, at.date, save.payload, end)));
    const settled = await Promise.allSettled(writes);
    await this.load_week();
    await this.#backend.schedule_changed?.([{ userId: at.userId, from: at.date }]);
    const failed = settled.find((result) => result.status === 'rejected');
    return failed ? { ok: false, error: (failed as PromiseRejectedResult).reason } : { ok: true };
  }

  // Dropping the day's dated change: the stored assignment is deleted at
  // Publish and the template (if any) shows again after the reload.
  remove_override(at: CellPosition): number | null {
    const cell = this.cell_at(at);
    if (!cell) return null;
    const snapshot = this.push_snapshot();
    this.drop_write(at);
    this.#replace_cell(at, (c) => this.#emptied(c));
    if (cell.overrideId !== null) this.pending_deletes = new Set([...this.pending_deletes, cell.overrideId]);
    return snapshot;
  }

  // Removing the weekly template behind the day, written at once. Without a
  // template in effect, only the day's shift goes (as a removal).
  async remove_series(at: CellPosition): Promise<{ kind: 'day'; snapshot: number | null } | { kind: 'series'; outcome: PublishOutcome }> {
    let templates: ShiftTemplateRecord[] = [];
    try {
      templates = await this.templates_of(at.userId);
    } catch (error) {
      return { kind: 'series', outcome: { ok: false, error } };
    }
    const template = template_in_effect(templates, at.userId, at.date);
    if (!template) return { kind: 'day', snapshot: this.remove_day(at) };
    this.clear_undo();
    let outcome: PublishOutcome = { ok: true };
    try {
      await this.#backend.delete_shift_template(template.id);
    } catch (error) {
      outcome = { ok: false, error };
    }
    this.drop_templates(at.userId);
    await this.load_week();
    await this.#backend.schedule_changed?.([{ userId: at.userId, from: template.effective_from < at.date ? template.effective_from : at.date }]);
    return { kind: 'series', outcome };
  }

  // Publishing -------------------------------------------------------------

  // Sends the pending changes one by one, deletes first. Each change leaves
  // the pending set once stored (a write only if it was not replaced in the
  // meantime); the first failure stops, keeping the rest pending.
  async publish(): Promise<PublishOutcome> {
    if (this.publishing !== null) return { ok: true };
    this.clear_undo();
    const deletes = [...this.pending_deletes];
    const writes = [...this.pending_writes.entries()];
    const changed = this.#changed_days(deletes, writes.map(([, write]) => write));
    this.publishing = { done: 0, total: deletes.length + writes.length };
    let outcome: PublishOutcome = { ok: true };
    try {
      for (const id of deletes) {
        await this.#backend.delete_shift_assignment(id);
        const next = new Set(this.pending_deletes);
        next.delete(id);
        this.pending_deletes = next;
        this.publishing = { ...this.publishing!, done: this.publishing!.done + 1 };
      }
      for (const [key, write] of writes) {
        await this.#backend.save_shift_assignment(write_input(write));
        if (this.pending_writes.get(key) === write) {
          const next = new Map(this.pending_writes);
          next.delete(key);
          this.pending_writes = next;
        }
        this.publishing = { ...this.publishing!, done: this.publishing!.done + 1 };
      }
    } catch (error) {
      outcome = { ok: false, error };
    } finally {
      this.publishing = null;
    }
    await this.load_week();
    if (changed.length > 0) await this.#backend.schedule_changed?.(changed);
    return outcome;
  }

  // The employees and days a publish touches: each write's, and each deleted
  // assignment's as a loaded week showed it.
  #changed_days(deletes: number[], writes: PendingAssignment[]): ScheduleChangeAt[] {
    const changed = writes.map((write) => ({ userId: write.userId, from: write.date }));
    for (const id of deletes) {
      const day = this.#assignment_days.get(id);
      if (day) changed.push(day);
    }
    return changed;
  }
}
