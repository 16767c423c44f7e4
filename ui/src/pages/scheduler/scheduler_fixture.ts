// A fake schedule backend and a scheduler on it, for the page's logic tests.
import type { ShiftCalendarDay } from '../../lib/scheduling';
import type { ShiftAssignmentInput, ShiftTemplateRecord } from '../../lib/commands';
import { Scheduler, type ScheduleChangeAt, type SchedulerBackend } from './scheduler.svelte';

// A stored calendar and the calls the page made, with answers the test can
// hold back or fail.
export function fake_backend() {
  const calls: string[] = [];
  const rows: ShiftCalendarDay[] = [];
  const templates: ShiftTemplateRecord[] = [];
  const saved: ShiftAssignmentInput[] = [];
  // What the scheduler said it changed, for the attendance to be computed again.
  const changed: ScheduleChangeAt[][] = [];
  let write_count = 0;
  const state = {
    fail_write_at: 0,
    hold_calendar: null as null | { from: string; release: () => void }[],
    on_write: null as null | (() => void),
  };
  const backend: SchedulerBackend = {
    async get_shift_calendar_range(from, to) {
      calls.push(`calendar ${from} ${to}`);
      if (state.hold_calendar) await new Promise<void>((release) => state.hold_calendar!.push({ from, release }));
      return rows.filter((row) => row.date >= from && row.date <= to);
    },
    async fetch_leave_requests() {
      return [];
    },
    async get_shift_defs() {
      return [];
    },
    async get_shift_templates(userId) {
      return templates.filter((t) => t.user_id === userId);
    },
    async save_shift_template(input) {
      calls.push(`template ${input.day_of_week} ${input.effective_from} ${input.effective_to}`);
      return input;
    },
    async delete_shift_template(id) {
      calls.push(`delete template ${id}`);
      return null;
    },
    async save_shift_assignment(input) {
      write_count += 1;
      calls.push(`write ${input.user_id} ${input.date}`);
      state.on_write?.();
      if (write_count === state.fail_write_at) throw 'disk full';
      saved.push(input);
      return input;
    },
    async delete_shift_assignment(id) {
      calls.push(`delete ${id}`);
      return null;
    },
    async schedule_changed(changes) {
      changed.push(changes);
    },
  };
  return { backend, calls, rows, templates, saved, state, changed };
}

export const day = (user_id: number, date: string, extra: Partial<ShiftCalendarDay> = {}): ShiftCalendarDay => ({
  date,
  user_id,
  shift_id: null,
  name: 'Morning',
  color: 'primary',
  start_time: '08:00',
  end_time: '16:00',
  status: 'scheduled',
  source: 'template',
  note: null,
  override_id: null,
  ...extra,
});

export const morning = { shiftId: null, name: 'Morning', color: 'primary', startTime: '08:00', endTime: '16:00' };
export const evening = { shiftId: null, name: 'Evening', color: 'info', startTime: '16:00', endTime: '23:00' };

export async function scheduler_on(fake = fake_backend(), employees = [{ uid: 1, name: 'Amal', user_id: '101' }]) {
  const scheduler = new Scheduler(fake.backend, (error) => String(error));
  scheduler.employees = employees;
  scheduler.show_week_of('2025-03-05', 0);
  await scheduler.load_week();
  return { scheduler, fake };
}

