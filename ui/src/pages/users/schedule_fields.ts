// The work schedule as the employee sheet shows it: the weekly plan the
// Scheduler keeps for the employee, the fixed schedule of the profile, both,
// or neither (flexible hours).
import type { ShiftTemplateRecord } from '../../lib/commands';
import { isolated, list_text, time_text, translate } from '../../lib/i18n';
import { format_date_text } from '../../lib/i18n/dates';
import type { Row } from '../../lib/statements';
import { day_keys, expected_leave_time, schedule_day_order, schedule_days_summary } from './schedule';

export type SheetField = { label: string; value: string };

type PlanDay = Pick<ShiftTemplateRecord, 'day_of_week' | 'shift_id' | 'name' | 'start_time' | 'end_time' | 'effective_from' | 'effective_to'>;

function shift_text(day: PlanDay, today: string): string {
  const off = day.shift_id === null && day.name === '' && day.start_time === '' && day.end_time === '';
  let text = translate('scheduler.shift_types.off');
  if (!off) {
    const name = isolated(day.name || translate('scheduler.shift.unnamed'));
    const times = day.start_time && day.end_time ? ` ${isolated(`${time_text(day.start_time)}–${time_text(day.end_time)}`)}` : '';
    text = `${name}${times}`;
  }
  return day.effective_from > today ? translate('users.schedule.plan_from', { shift: text, date: isolated(format_date_text(day.effective_from)) }) : text;
}

// One line per shift of the plan in force today or later, with the weekdays
// that have it, in the order the week's days stand.
export function weekly_plan_lines(templates: readonly PlanDay[], today: string, direction: 'ltr' | 'rtl'): string[] {
  const days = new Map<string, string[]>();
  for (const weekday of schedule_day_order(direction)) {
    const day = templates.find((template) => template.day_of_week === weekday && (template.effective_to === null || template.effective_to >= today));
    if (day === undefined) continue;
    const shift = shift_text(day, today);
    days.set(shift, [...(days.get(shift) ?? []), translate(day_keys[weekday])]);
  }
  return [...days].map(([shift, names]) => translate('users.schedule.plan_line', { days: list_text(names), shift }));
}

export function schedule_fields(employee: Row, templates: readonly PlanDay[], today: string, direction: 'ltr' | 'rtl'): SheetField[] {
  const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));
  const fixed = Number(employee.expected_schedule_enabled) === 1;
  const plan = weekly_plan_lines(templates, today, direction);
  const kinds = [...(plan.length > 0 ? [translate('users.schedule.weekly')] : []), ...(fixed ? [translate('users.schedule.fixed_short')] : [])];
  const fields: SheetField[] = [{ label: translate('users.field.schedule'), value: kinds.length > 0 ? list_text(kinds) : translate('users.schedule.flexible') }];
  if (plan.length > 0) fields.push({ label: translate('users.schedule.shifts'), value: plan.join('\n') });
  if (fixed) {
    const summary = schedule_days_summary(employee.expected_schedule_days, direction);
    const minutes = employee.expected_work_minutes;
    const hours = minutes === null || minutes === undefined ? '' : Number(minutes) / 60;
    const leave = expected_leave_time(text(employee.expected_start_time), hours);
    fields.push(
      { label: translate('users.schedule.days'), value: 'key' in summary ? translate(summary.key) : list_text(summary.keys.map((key) => translate(key))) },
      { label: translate('users.schedule.arrival'), value: time_text(text(employee.expected_start_time)) },
      { label: translate('users.schedule.hours'), value: hours === '' ? '' : String(hours) },
      { label: translate('users.schedule.leave_time'), value: leave === null ? translate('users.none') : time_text(leave) },
    );
  }
  return fields;
}
