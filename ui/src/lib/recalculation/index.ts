// After a change to the schedule an employee's stored attendance was computed
// with, their derived sessions and day evaluations are rebuilt from the day
// before the first changed date (a night shift's punches start the evening
// before) to their last punch, so Sessions, Timesheets, the hours export and
// payroll all read the new schedule; the count of records to review is made
// again with the new plan.
import { run_recalculation } from '../commands';
import { add_days } from '../scheduling';
import { recount_with_planned_shifts } from '../shell/data_load';
import { punch_date_range_of_employee } from '../statements';

// `from` is the first changed date ("" for all of the employee's punches).
export type ScheduleChangeSpan = { user_id: string; from: string };

// True when every employee was rebuilt (or had nothing to rebuild); a
// failure leaves the stored change as it is and only the derived attendance
// behind, which the caller tells as a warning.
export async function recalculate_after_schedule_change(spans: readonly ScheduleChangeSpan[]): Promise<boolean> {
  const first_of = new Map<string, string>();
  for (const { user_id, from } of spans) {
    if (user_id === '') continue;
    const known = first_of.get(user_id);
    if (known === undefined || from < known) first_of.set(user_id, from);
  }
  let all_done = true;
  for (const [user_id, from] of first_of) {
    try {
      const range = await punch_date_range_of_employee(user_id);
      if (range === null) continue;
      // The first punch may be the check-out of a night that began the day
      // before it: that night's day is the earliest a change can touch.
      const earliest = add_days(range.from, -1);
      const start = from === '' ? earliest : add_days(from, -1);
      const fromDate = start > earliest ? start : earliest;
      if (fromDate > range.to) continue;
      await run_recalculation({ fromDate, toDate: range.to, userId: user_id });
    } catch {
      all_done = false;
    }
  }
  // The sidebar's and the dashboard's count pair the punches by the plan too.
  await recount_with_planned_shifts();
  return all_done;
}
