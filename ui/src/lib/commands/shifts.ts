// The shift catalogue, weekly templates, dated assignments and the resolved
// shift calendar, as the schedule subsystem answers them.
import { invoke } from '../transport';
import type { CatalogueShift, ShiftCalendarDay } from '../scheduling';

// A shift's attendance policy: overnight flag, graces, rounding and break.
export type ShiftPolicy = {
  is_overnight: boolean;
  grace_period_in_mins: number;
  grace_period_out_mins: number;
  rounding_rule: string;
  break_deduction_mins: number;
  min_shift_hours: number;
};

export type ShiftDef = CatalogueShift & ShiftPolicy & { archived: boolean };

export type ShiftDefInput = Omit<CatalogueShift, 'id' | 'archived'> & ShiftPolicy;

export type ShiftTemplateInput = {
  user_id: number;
  day_of_week: number;
  shift_id: number | null;
  name: string;
  color: string;
  start_time: string;
  end_time: string;
  effective_from: string;
  effective_to: string | null;
};

export type ShiftTemplateRecord = ShiftTemplateInput & { id: number };

export type ShiftAssignmentInput = {
  user_id: number;
  date: string;
  shift_id: number | null;
  name: string;
  color: string;
  start_time: string;
  end_time: string;
  status: string;
  note: string;
};

export const get_shift_defs = () => invoke<ShiftDef[]>('get_shift_defs');

export const save_shift_def = (id: number | null, input: ShiftDefInput) => invoke<ShiftDef>('save_shift_def', { id, input });

export const set_shift_def_archived = (id: number, archived: boolean) =>
  invoke<null>('set_shift_def_archived', { id, archived });

export const get_shift_templates = (userId: number) => invoke<ShiftTemplateRecord[]>('get_shift_templates', { userId });

export const save_shift_template = (input: ShiftTemplateInput) => invoke<ShiftTemplateRecord>('save_shift_template', { input });

export const delete_shift_template = (id: number) => invoke<null>('delete_shift_template', { id });

export const save_shift_assignment = (input: ShiftAssignmentInput) => invoke<unknown>('save_shift_assignment', { input });

export const delete_shift_assignment = (id: number) => invoke<null>('delete_shift_assignment', { id });

// Without `userIds` (null) the calendar covers every employee.
export const get_shift_calendar_range = (from: string, to: string, userIds: number[] | null) =>
  invoke<ShiftCalendarDay[]>('get_shift_calendar_range', { from, to, userIds });

// Exchanges two employees' plans for one date at once, as confirmed changes.
export const swap_shifts = (userIdA: number, userIdB: number, date: string) =>
  invoke<null>('swap_shifts', { userIdA, userIdB, date });
