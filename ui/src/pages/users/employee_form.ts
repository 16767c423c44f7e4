// The sheet's working copy of an employee, and the record a save writes.
import { read_hire_date, stored_hire_date } from '../../lib/hire_date';
import { format_date_text, isolated, translate } from '../../lib/i18n';
import type { EmployeeInput, Row } from '../../lib/statements';
import { arrival_minutes, every_day, hours_to_minutes, normalize_schedule_days, valid_work_hours } from './schedule';

export type Role = 'user' | 'admin';

export type EmployeeForm = {
  user_id: string;
  name: string;
  role: Role;
  disabled: boolean;
  card: string;
  group_id: string;
  email: string;
  phone: string;
  department: string;
  title: string;
  hire_date: string;
  schedule_enabled: boolean;
  expected_start_time: string;
  expected_hours: number | '';
  expected_schedule_days: number;
  notes: string;
};

export const admin_bits = 14;
export const disabled_bit = 1;

export const is_admin = (privilege: unknown) => (Number(privilege) & admin_bits) !== 0;
export const is_disabled = (privilege: unknown) => (Number(privilege) & disabled_bit) !== 0;

export function privilege_of(role: Role, disabled: boolean): number {
  return (role === 'admin' ? admin_bits : 0) | (disabled ? disabled_bit : 0);
}

const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));

export function new_employee_form(): EmployeeForm {
  return {
    user_id: '',
    name: '',
    role: 'user',
    disabled: false,
    card: '0',
    group_id: '',
    email: '',
    phone: '',
    department: '',
    title: '',
    hire_date: '',
    schedule_enabled: false,
    expected_start_time: '10:00',
    expected_hours: '',
    expected_schedule_days: every_day,
    notes: '',
  };
}

export function form_from_employee(employee: Row): EmployeeForm {
  const schedule_enabled = Number(employee.expected_schedule_enabled) === 1;
  const minutes = employee.expected_work_minutes;
  return {
    user_id: text(employee.user_id),
    name: text(employee.name),
    role: is_admin(employee.privilege) ? 'admin' : 'user',
    disabled: is_disabled(employee.privilege),
    card: text(employee.card ?? 0),
    group_id: text(employee.group_id),
    email: text(employee.email),
    phone: text(employee.phone),
    department: text(employee.department),
    title: text(employee.title),
    hire_date: form_hire_date(employee.hire_date),
    schedule_enabled,
    expected_start_time: text(employee.expected_start_time) || '10:00',
    expected_hours: schedule_enabled && minutes !== null && minutes !== undefined ? Number(minutes) / 60 : '',
    expected_schedule_days: normalize_schedule_days(employee.expected_schedule_days),
    notes: text(employee.notes),
  };
}

// A stored hire date in the date field's spelling, so the field shows it and
// a save stores that; a text that does not read stays as stored, for the
// field to refuse.
function form_hire_date(stored: unknown): string {
  const reading = read_hire_date(stored);
  return reading.kind === 'none' ? '' : reading.text;
}

// The profile's hire date: a date as every date on screen; a text that does
// not read as stored and marked, since "10/06/2025" would otherwise look
// like a date the program reads.
export function hire_date_shown(stored: unknown): string {
  const reading = read_hire_date(stored);
  if (reading.kind === 'date') return format_date_text(reading.text);
  return reading.kind === 'none' ? '' : translate('users.hire_date_not_a_date', { value: isolated(reading.text) });
}

// The hire date field's error: a stored text that does not read, named, so
// the owner knows which date was meant before choosing it again.
export function hire_date_error(form: EmployeeForm): string {
  const reading = read_hire_date(form.hire_date);
  return reading.kind === 'unreadable' ? translate('users.hire_date_invalid', { value: isolated(reading.text) }) : '';
}

export function forms_equal(a: EmployeeForm, b: EmployeeForm): boolean {
  return (Object.keys(a) as Array<keyof EmployeeForm>).every((field) => String(a[field]) === String(b[field]));
}

// The refusal key of a form that cannot be saved, or null.
// `refusal_text` words it.
export function form_refusal(form: EmployeeForm): string | null {
  if (form.user_id.trim() === '' || form.name.trim() === '') return 'users.required';
  if (read_hire_date(form.hire_date).kind === 'unreadable') return 'users.hire_date_invalid';
  if (form.schedule_enabled) {
    const hours = form.expected_hours === '' ? NaN : Number(form.expected_hours);
    if (arrival_minutes(form.expected_start_time) === null || !valid_work_hours(hours) || normalize_schedule_days(form.expected_schedule_days) === 0) {
      return 'users.schedule_required';
    }
  }
  return null;
}

export function refusal_text(refusal: string, form: EmployeeForm): string {
  return refusal === 'users.hire_date_invalid' ? hire_date_error(form) : translate(refusal);
}

export type EmployeeRecord = Required<
  Pick<
    EmployeeInput,
    | 'user_id'
    | 'name'
    | 'privilege'
    | 'card'
    | 'group_id'
    | 'email'
    | 'phone'
    | 'department'
    | 'title'
    | 'hire_date'
    | 'notes'
    | 'expected_schedule_enabled'
    | 'expected_start_time'
    | 'expected_work_minutes'
    | 'expected_schedule_days'
  >
>;

// What a save writes; every field, so every edit also marks the employee for a push.
export function record_from_form(form: EmployeeForm): EmployeeRecord {
  const card = Number.parseInt(form.card, 10);
  const on = form.schedule_enabled;
  return {
    user_id: form.user_id.trim(),
    name: form.name.trim(),
    privilege: privilege_of(form.role, form.disabled),
    card: Number.isFinite(card) ? card : 0,
    group_id: form.group_id,
    email: form.email,
    phone: form.phone,
    department: form.department,
    title: form.title,
    hire_date: stored_hire_date(read_hire_date(form.hire_date)),
    notes: form.notes,
    expected_schedule_enabled: on ? 1 : 0,
    expected_start_time: on ? form.expected_start_time.trim() : '10:00',
    expected_work_minutes: on ? hours_to_minutes(Number(form.expected_hours)) : null,
    expected_schedule_days: on ? normalize_schedule_days(form.expected_schedule_days) : every_day,
  };
}
