// The catalogue sheet's form of one shift: its fresh values, the automatic
// overnight flag, the preview bar and the input it saves.
import type { ShiftDef, ShiftDefInput } from '../../lib/commands';

export type CatalogueForm = {
  name: string;
  start_time: string;
  end_time: string;
  is_overnight: boolean;
  color: string;
  grace_period_in_mins: number;
  grace_period_out_mins: number;
  rounding_rule: string;
  break_deduction_mins: number;
  min_shift_hours: number;
  target: number;
  sort_order: number;
};

export const rounding_rules = [
  ['none', 'scheduler.catalog.rounding_none'],
  ['5m', 'scheduler.catalog.rounding_5m'],
  ['15m', 'scheduler.catalog.rounding_flsa'],
  ['clamp', 'scheduler.catalog.rounding_clamp'],
] as const;

export function new_catalogue_form(active_count: number): CatalogueForm {
  return {
    name: '',
    start_time: '08:00',
    end_time: '16:00',
    is_overnight: false,
    color: 'primary',
    grace_period_in_mins: 5,
    grace_period_out_mins: 15,
    rounding_rule: 'none',
    break_deduction_mins: 0,
    min_shift_hours: 0,
    target: 1,
    sort_order: active_count,
  };
}

export function catalogue_form_of(shift: ShiftDef): CatalogueForm {
  return {
    name: shift.name,
    start_time: shift.start_time,
    end_time: shift.end_time,
    is_overnight: Boolean(shift.is_overnight) || shift.start_time > shift.end_time,
    color: shift.color,
    grace_period_in_mins: shift.grace_period_in_mins,
    grace_period_out_mins: shift.grace_period_out_mins,
    rounding_rule: shift.rounding_rule,
    break_deduction_mins: shift.break_deduction_mins,
    min_shift_hours: shift.min_shift_hours,
    target: shift.target,
    sort_order: shift.sort_order,
  };
}

// Changing a time sets overnight from the times: on when the start is later
// than the end, off when it is earlier. A time typed key by key passes
// through others ("1" on the way to "11"), so a flag only ever turned on
// would outlive the time that turned it. Equal times, or one not yet read,
// keep the switch as the owner set it (a whole day from 09:00 to 09:00).
export function with_time(form: CatalogueForm, field: 'start_time' | 'end_time', value: string): CatalogueForm {
  const next = { ...form, [field]: value };
  if (next.start_time && next.end_time && next.start_time !== next.end_time) next.is_overnight = next.start_time > next.end_time;
  return next;
}

// Each part of the preview bar is minutes / 60 of the bar, at most 30 %.
export const preview_percent = (minutes: number) => Math.min(30, Math.max(0, (minutes / 60) * 100));

export function preview_parts(form: CatalogueForm) {
  return {
    grace_in: preview_percent(form.grace_period_in_mins),
    break: preview_percent(form.break_deduction_mins),
    grace_out: preview_percent(form.grace_period_out_mins),
  };
}

export const overnight_suffix = (form: Pick<CatalogueForm, 'is_overnight'>) => (form.is_overnight ? ' (+1d)' : '');

export const forms_differ = (a: CatalogueForm, b: CatalogueForm) => JSON.stringify(a) !== JSON.stringify(b);

// A typed number held to its field's range, empty or unreadable counting as
// 0; the form does not stop a value typed past the range.
function within(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, Number(value) || 0));
}

// The input saved, or null when the name is empty.
export function catalogue_input(form: CatalogueForm): ShiftDefInput | null {
  const name = form.name.trim();
  if (!name) return null;
  return {
    name,
    start_time: form.start_time,
    end_time: form.end_time,
    color: form.color,
    target: Math.round(within(form.target, 0, 99)),
    sort_order: Math.max(0, Math.round(Number(form.sort_order) || 0)),
    is_overnight: form.is_overnight,
    grace_period_in_mins: Math.round(within(form.grace_period_in_mins, 0, 60)),
    grace_period_out_mins: Math.round(within(form.grace_period_out_mins, 0, 60)),
    rounding_rule: form.rounding_rule,
    break_deduction_mins: Math.round(within(form.break_deduction_mins, 0, 180)),
    min_shift_hours: within(form.min_shift_hours, 0, 24),
  };
}

// How long an armed Archive waits for its second click.
export const archive_window_ms = 6000;
