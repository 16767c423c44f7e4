// The pay set-up view's rules apart from its markup: the employees' pay
// list, the pay editor's start date and record, the item editor and the
// assignment form.
import type { PayItem, PayItemAssignmentInput, PayItemInput, PayItemKind, PayItemMode, SalaryHistoryInput } from '../../lib/commands';
import { read_hire_date, stored_hire_date } from '../../lib/hire_date';
import { format_money, parse_decimal_text, type PayMode } from '../../lib/payroll';
import type { Row } from '../../lib/statements';
import { has_pay_rate } from './run_state.svelte';

export type PayFilter = 'all' | 'needs_setup' | 'ready';

export const pay_filters: readonly PayFilter[] = ['all', 'needs_setup', 'ready'];

// Live employees matching the search (name or user number) and the filter.
export function pay_list(employees: readonly Row[], query: string, filter: PayFilter): Row[] {
  const needle = query.trim().toLocaleLowerCase();
  return employees.filter((employee) => {
    if (filter === 'needs_setup' && has_pay_rate(employee)) return false;
    if (filter === 'ready' && !has_pay_rate(employee)) return false;
    if (needle === '') return true;
    return String(employee.name ?? '').toLocaleLowerCase().includes(needle) || String(employee.user_id ?? '').toLocaleLowerCase().includes(needle);
  });
}

const iso_date = /^\d{4}-\d{2}-\d{2}$/;

// From when a saved rate applies. A change to a set-up employee starts
// today; a first set-up reaches back to the hire date, else the first punch,
// else the day the employee was read, so the attendance already recorded is
// priced too.
export function pay_start_date(employee: Row, first_punch: string | null, today: string): string {
  if (has_pay_rate(employee)) return today;
  const candidates = [stored_hire_date(read_hire_date(employee.hire_date)) ?? '', first_punch ?? '', String(employee.synced_at ?? '').slice(0, 10)];
  return candidates.find((text) => iso_date.test(text)) ?? today;
}

export type PayForm = { pay_mode: PayMode; hourly: string; salary: string };

const units_text = (cents: unknown) => (cents === null || cents === undefined ? '' : String(Number(cents) / 100));

export function pay_form_from(employee: Row): PayForm {
  return {
    pay_mode: employee.pay_mode === 'salary' ? 'salary' : 'hourly',
    hourly: units_text(employee.hourly_rate_cents),
    salary: units_text(employee.monthly_salary_cents),
  };
}

// The record of the pay editor, or null when the chosen mode's rate is not
// a number above zero.
export function pay_record(employee: Row, form: PayForm, effective_from: string, reason: string): SalaryHistoryInput | null {
  const cents = parse_decimal_text(form.pay_mode === 'salary' ? form.salary : form.hourly);
  if (cents === null || cents <= 0) return null;
  return {
    user_id: Number(employee.uid),
    pay_mode: form.pay_mode,
    hourly_rate_cents: form.pay_mode === 'hourly' ? cents : 0,
    monthly_salary_cents: form.pay_mode === 'salary' ? cents : 0,
    effective_from,
    reason,
  };
}

// The current pay as the list shows it: the money and the key of its unit,
// or null when not set up.
export function current_pay(employee: Row, currency: string): { money: string; unit_key: string } | null {
  if (!has_pay_rate(employee)) return null;
  if (employee.pay_mode === 'salary') return { money: format_money(Number(employee.monthly_salary_cents), currency), unit_key: 'payroll.salary_history.month' };
  return { money: format_money(Number(employee.hourly_rate_cents), currency), unit_key: 'payroll.salary_history.hour' };
}

// ---- pay items --------------------------------------------------------------

export type ItemForm = { name: string; kind: PayItemKind; calc_mode: PayItemMode; amount: string; percent: string; active: boolean };

export function new_item_form(): ItemForm {
  return { name: '', kind: 'earning', calc_mode: 'fixed', amount: '', percent: '100', active: true };
}

export function item_form_from(item: PayItem): ItemForm {
  const percentage = item.calc_mode === 'percentage';
  return {
    name: item.name,
    kind: item.kind,
    calc_mode: item.calc_mode,
    amount: percentage ? '' : String(item.amount_cents / 100),
    percent: percentage ? String(item.rate_bp / 100) : '100',
    active: item.active === 1,
  };
}

// What the editor sends, or null for a blank name. An unreadable amount or
// percent is sent as 0.
export function item_input(form: ItemForm, id: number | null): PayItemInput | null {
  const name = form.name.trim();
  if (name === '') return null;
  const percentage = form.calc_mode === 'percentage';
  return {
    id,
    name,
    kind: form.kind,
    calc_mode: form.calc_mode,
    amount_cents: percentage ? 0 : (parse_decimal_text(form.amount) ?? 0),
    rate_bp: percentage ? (parse_decimal_text(form.percent) ?? 0) : 0,
    active: form.active ? 1 : 0,
  };
}

// A basis-point rate as a percent text: 1250 → "12.5%".
export function percent_text(rate_bp: number): string {
  return `${rate_bp / 100}%`;
}

export function item_value_text(item: PayItem, currency: string): string {
  if (item.calc_mode === 'percentage') return percent_text(item.rate_bp);
  const money = format_money(item.amount_cents, currency);
  return item.calc_mode === 'per_hour' ? `${money}/h` : money;
}

// ---- assignments ------------------------------------------------------------

// The override follows the chosen item: a percent for a percentage item, an
// amount otherwise; left empty, the item's own value applies.
export type AssignmentForm = { user_id: string; item_id: string; override: string; effective_from: string; effective_to: string };

export function new_assignment_form(today: string): AssignmentForm {
  return { user_id: '', item_id: '', override: '', effective_from: today, effective_to: '' };
}

export type AssignmentCheck = { input: PayItemAssignmentInput } | { error_key: string };

export function assignment_input(form: AssignmentForm, items: readonly PayItem[]): AssignmentCheck {
  if (form.user_id === '') return { error_key: 'payroll.assignments.employee_required' };
  const item = items.find((candidate) => String(candidate.id) === form.item_id);
  if (!item) return { error_key: 'payroll.assignments.item_required' };
  if (form.effective_from === '') return { error_key: 'payroll.assignments.from_required' };
  let override: number | null = null;
  if (form.override.trim() !== '') {
    override = parse_decimal_text(form.override);
    if (override === null || override < 0) return { error_key: 'payroll.assignments.override_invalid' };
  }
  const percentage = item.calc_mode === 'percentage';
  return {
    input: {
      user_id: Number(form.user_id),
      pay_item_id: item.id,
      amount_cents: percentage ? null : override,
      rate_bp: percentage ? override : null,
      effective_from: form.effective_from,
      effective_to: form.effective_to === '' ? null : form.effective_to,
    },
  };
}
