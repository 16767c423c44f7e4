// The sheet's working copy of an employee, and the record a save writes.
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
    hire_date: text(employee.hire_date),
    schedule_enabled,
    expected_start_time: text(employee.expected_start_time) || '10:00',
    expected_hours: schedule_enabled && minutes !== null && minutes !== undefined ? Number(minutes) / 60 : '',
    expected_schedule_days: normalize_schedule_days(employee.expected_schedule_days),
    notes: text(employee.notes),
  };
}

export function forms_equal(a: EmployeeForm, b: EmployeeForm): boolean {
  return (Object.keys(a) as Array<keyof EmployeeForm>).every((field) => String(a[field]) === String(b[field]));
}

// The refusal key of a form that cannot be saved, or null.
export function form_refusal(form: EmployeeForm): string | null {
  if (form.user_id.trim() === '' || form.name.trim() === '') return 'users.required';
  if (form.schedule_enabled) {
    const hours = form.expected_hours === '' ? NaN : Number(form.expected_hours);
    if (arrival_minutes(form.expected_start_time) === null || !valid_work_hours(hours) || normalize_schedule_days(form.expected_schedule_days) === 0) {
      return 'users.schedule_required';
    }
  }
  return null;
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
    hire_date: form.hire_date === '' ? null : form.hire_date,
    notes: form.notes,
    expected_schedule_enabled: on ? 1 : 0,
    expected_start_time: on ? form.expected_start_time.trim() : '10:00',
    expected_work_minutes: on ? hours_to_minutes(Number(form.expected_hours)) : null,
    expected_schedule_days: on ? normalize_schedule_days(form.expected_schedule_days) : every_day,
  };
}
