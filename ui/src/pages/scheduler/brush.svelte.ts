// The stamp brush: a day's shift picked up and put on empty days of the same
// employee, by single clicks or by sweeping the pointer along the row. The
// armed source lives on the scheduler (a reload disarms a vanished one);
// the times are handed in so the tests decide them.
import { changes_for_stamp, is_empty_cell, stamp_cells, type CellPosition, type ScheduleCell } from '../../lib/scheduling';
import type { Scheduler } from './scheduler.svelte';

// A sweep ends with a pointer release, which the browser follows with a
// click on the last cell: that click must not stamp or open anything.
export const sweep_click_guard_ms = 150;

export type ArmOutcome = 'armed' | 'disarmed' | 'ignored';

interface SweepState {
  source: CellPosition;
  before: ScheduleCell[];
  snapshot: number | null;
  stamped: CellPosition[];
}

const same_day = (a: CellPosition, b: CellPosition) => a.userId === b.userId && a.date === b.date;

export class Brush {
  sweep = $state.raw<SweepState | null>(null);
  #sweep_ended_at = Number.NEGATIVE_INFINITY;
  readonly #scheduler: Scheduler;

  constructor(scheduler: Scheduler) {
    this.#scheduler = scheduler;
  }

  get source(): CellPosition | null {
    return this.#scheduler.stamp;
  }

  get sweeping(): boolean {
    return this.sweep !== null;
  }

  // The same day again puts the brush down; an empty day has nothing to pick.
  arm(at: CellPosition): ArmOutcome {
    const armed = this.#scheduler.stamp;
    if (armed && same_day(armed, at)) {
      this.#scheduler.stamp = null;
      return 'disarmed';
    }
    const cell = this.#scheduler.cell_at(at);
    if (!cell || is_empty_cell(cell)) return 'ignored';
    this.#scheduler.stamp = { userId: at.userId, date: at.date };
    return 'armed';
  }

  disarm(): void {
    this.#scheduler.stamp = null;
  }

  // Whether a press or click on this day belongs to the brush: an empty day
  // on the brush's own row.
  reaches(at: CellPosition): boolean {
    const armed = this.#scheduler.stamp;
    if (!armed || armed.userId !== at.userId) return false;
    const cell = this.#scheduler.cell_at(at);
    return cell !== undefined && is_empty_cell(cell);
  }

  // A press on an empty day of the brush's row starts a sweep (one snapshot
  // for all of it) and stamps that day.
  begin_sweep(at: CellPosition): boolean {
    const source = this.#scheduler.stamp;
    if (!source || this.sweep || !this.reaches(at)) return false;
    this.sweep = { source, before: this.#scheduler.cells, snapshot: this.#scheduler.push_snapshot(), stamped: [] };
    this.sweep_over(at);
    return true;
  }

  // The pointer passing over a day: stamped once when it is empty and on
  // the brush's row.
  sweep_over(at: CellPosition): boolean {
    const sweep = this.sweep;
    if (!sweep || at.userId !== sweep.source.userId || sweep.stamped.some((done) => same_day(done, at))) return false;
    const result = stamp_cells(this.#scheduler.cells, sweep.source, [at]);
    if (result.stamped.length === 0) return false;
    this.#scheduler.cells = result.cells;
    this.sweep = { ...sweep, stamped: [...sweep.stamped, ...result.stamped] };
    return true;
  }

  // The release: the stamped days' writes join the pending changes, worked
  // out against the week as it was before the sweep. A sweep that stamped
  // nothing leaves no snapshot behind.
  end_sweep(now: number): { stamped: CellPosition[]; snapshot: number | null } {
    const sweep = this.sweep;
    if (!sweep) return { stamped: [], snapshot: null };
    this.sweep = null;
    this.#sweep_ended_at = now;
    if (sweep.stamped.length === 0) {
      if (sweep.snapshot !== null) this.#scheduler.drop_snapshot(sweep.snapshot);
      return { stamped: [], snapshot: null };
    }
    this.#scheduler.add_changes(changes_for_stamp(sweep.before, sweep.source, sweep.stamped));
    return { stamped: sweep.stamped, snapshot: sweep.snapshot };
  }

  click_ignored(now: number): boolean {
    return now - this.#sweep_ended_at < sweep_click_guard_ms;
  }
}
