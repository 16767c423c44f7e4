// The shift plan over a range of dates as the pairing reads it, read once and
// shared: the shell's count and the records page ask for the same range (the
// punches' first to last date), and a two-year plan is megabytes to read and
// map. The last read is handed out again only while nothing may have changed
// the plan since it began (no backend call that may write, no data reload)
// and no load has forgotten it; a failed read is not kept.
import { get_shift_calendar_range } from '../commands';
import { list_active_shift_rules } from '../statements/shift_rules';
import type { ScheduleEntry } from '../pairing';
import { plan_reach_days, range_around, schedule_map_of, schedule_range } from '../pairing/schedule_map';
import { write_stamp } from '../write_stamp';
import { data_refresh_key } from './shell_state.svelte';

type Range = { from: string; to: string };
type Employee = { uid?: unknown; user_id?: unknown };

let last: { key: string; plan: Promise<Map<string, ScheduleEntry>> } | null = null;

// The map names punches by the terminal user number of each employee: a
// change of that numbering is a different map.
function key_of(range: Range, employees: readonly Employee[]): string {
  const numbering = employees.map((employee) => `${String(employee.uid)}:${String(employee.user_id)}`).join(',');
  return `${data_refresh_key()}|${write_stamp()}|${range.from}|${range.to}|${numbering}`;
}

export function planned_shifts_over(range: Range, employees: readonly Employee[]): Promise<Map<string, ScheduleEntry>> {
  const key = key_of(range, employees);
  if (last !== null && last.key === key) return last.plan;
  // A planned day pairs by its shift's rules: without them the plan is not
  // read. The days at the range's ends pair as in a read of every day: the
  // plan is read as far around them as the widest margin reaches.
  const plan = list_active_shift_rules().then(async (rules) => {
    const around = range_around(range, plan_reach_days(rules));
    return schedule_map_of(await get_shift_calendar_range(around.from, around.to, null), employees, rules);
  });
  const entry = { key, plan };
  last = entry;
  plan.catch(() => {
    if (last === entry) last = null;
  });
  return plan;
}

// Starts the read of the plan over the punches' dates (or the filters') while
// the punches themselves are still on their way: the same read made once they
// have arrived then finds it under way. A failure here is left to that read.
export function plan_ahead(
  filters: { from: string; to: string },
  bounds: Promise<{ first: string; last: string } | null>,
  employees: Promise<readonly Employee[]>,
): void {
  Promise.all([bounds, employees])
    .then(([dates, staff]) => {
      if (dates === null) return;
      const range = schedule_range(filters.from, filters.to, [{ timestamp: dates.first }, { timestamp: dates.last }], new Date());
      if (range !== null) planned_shifts_over(range, staff).catch(() => undefined);
    })
    .catch(() => undefined);
}

// A load reads the plan afresh: shifts may have been published since.
export function forget_planned_shifts(): void {
  last = null;
}
