// The payroll commands as the backend answers them: one wrapper per command,
// sending exactly the argument keys the command reads. A failure rejects with
// the backend's text, which the payroll screens turn into a recovery text.
import { invoke } from '../transport';

export type PayrollAdjustment = {
  id: number;
  period_id: number;
  user_id: number;
  label: string;
  kind: 'earning' | 'deduction';
  calc_mode: 'fixed' | 'percentage';
  amount_cents: number;
  rate_bp: number;
};

export type PayrollLine = { item_id: number | null; description: string; kind: string; amount_cents: number; basis: string };

export type Payment = {
  id: number;
  entry_id: number;
  amount_cents: number;
  method: string;
  reference: string;
  paid_at: string;
  notes: string;
} & Record<string, unknown>;

export type PaymentStatus = 'paid' | 'partial' | 'unpaid';

// One late attendance session charged on an entry; a waived row keeps the
// charge it replaced in a finalized period so it can be restored.
export type PayrollLatenessRow = {
  session_id: number | null;
  status: string;
  waiver_reason: string | null;
  pre_waiver_amount_cents: number | null;
  work_date: string;
  observed_minutes: number;
  chargeable_minutes: number;
  billed_minutes: number;
  units: number;
  uncapped_amount_cents: number;
  amount_cents: number;
  basis: string;
};

export type PayrollEntry = {
  id: number;
  period_id: number;
  user_id: number;
  user_name: string;
  days_present: number;
  paid_leave_days: number;
  unpaid_leave_days: number;
  minutes_regular: number;
  minutes_overtime: number;
  gross_cents: number;
  deductions_cents: number;
  net_cents: number;
  lines: PayrollLine[];
  paid_cents: number;
  payment_status: PaymentStatus;
  payments: Payment[];
  late_deductions: PayrollLatenessRow[];
};

export type PayrollIssue = { code: string; user_id: number | null; message: string };

export type PayrollTotals = { employees: number; gross_cents: number; deductions_cents: number; net_cents: number };

export type PayrollComputation = {
  period_start: string;
  period_end: string;
  period_name: string;
  currency: string;
  attendance_records: number;
  entries: PayrollEntry[];
  issues: PayrollIssue[];
  totals: PayrollTotals;
};

export type PayrollPeriod = {
  id: number;
  name: string;
  start_date: string;
  end_date: string;
  status: 'draft' | 'finalized';
  currency: string;
  attendance_records: number;
  generated_at: string | null;
  finalized_at: string | null;
  notes: string;
  user_ids: number[] | null;
  employees: number;
  gross_cents: number;
  deductions_cents: number;
  net_cents: number;
  paid_cents: number;
};

// `issues`: the warnings of a draft just saved or recalculated (days whose
// attendance is not current); a period read back carries none.
export type PayrollPeriodDetail = { period: PayrollPeriod; entries: PayrollEntry[]; adjustments: PayrollAdjustment[]; issues?: PayrollIssue[] };

export type PayrollSettings = {
  currency: string;
  ot_multiplier_bp: number;
  unpaid_leave_deduct: number;
  rounding: number;
  late_deduction_enabled: number;
  late_deduction_apply_hourly: number;
  late_deduction_interval_minutes: number;
  late_deduction_mode: string;
  late_deduction_fixed_cents: number;
  late_deduction_rate_bp: number;
};

// One effective-dated pay record of an employee.
export type SalaryHistoryEntry = {
  id: number;
  user_id: number;
  pay_mode: 'hourly' | 'salary';
  hourly_rate_cents: number;
  monthly_salary_cents: number;
  effective_from: string;
  reason: string;
  created_at: string;
};

export type SalaryHistoryInput = Omit<SalaryHistoryEntry, 'id' | 'created_at'>;

export type PayItemKind = 'earning' | 'deduction';
export type PayItemMode = 'fixed' | 'per_hour' | 'percentage';

export type PayItem = {
  id: number;
  name: string;
  kind: PayItemKind;
  calc_mode: PayItemMode;
  amount_cents: number;
  rate_bp: number;
  active: number;
  created_at: string;
  updated_at: string;
};

export type PayItemInput = Omit<PayItem, 'id' | 'created_at' | 'updated_at'> & { id: number | null };

export type PayItemAssignment = {
  id: number;
  user_id: number;
  pay_item_id: number;
  amount_cents: number | null;
  rate_bp: number | null;
  effective_from: string;
  effective_to: string | null;
  item_name: string;
};

export type PayItemAssignmentInput = Omit<PayItemAssignment, 'id' | 'item_name'>;

type Input = Record<string, unknown>;

export function payroll_preview(
  start: string,
  end: string,
  adjustments: PayrollAdjustment[] = [],
  userIds: number[] | null = null,
): Promise<PayrollComputation> {
  return invoke<PayrollComputation>('payroll_preview', { startDate: start, endDate: end, adjustments, userIds });
}

export function payroll_generate(
  start: string,
  end: string,
  name: string | null = null,
  notes: string | null = null,
  adjustments: PayrollAdjustment[] = [],
  userIds: number[] | null = null,
): Promise<PayrollPeriodDetail> {
  return invoke<PayrollPeriodDetail>('payroll_generate', { startDate: start, endDate: end, name, notes, adjustments, userIds });
}

export const payroll_recalculate = (periodId: number) => invoke<PayrollPeriodDetail>('payroll_recalculate', { periodId });
export const payroll_finalize = (periodId: number) => invoke<PayrollPeriod>('payroll_finalize', { periodId });
export const payroll_delete_period = (periodId: number) => invoke<null>('payroll_delete_period', { periodId });
export const payroll_get_period = (periodId: number) => invoke<PayrollPeriodDetail>('payroll_get_period', { periodId });

export const payroll_list_periods = () => invoke<PayrollPeriod[]>('payroll_list_periods');
export const payroll_list_items = () => invoke<PayItem[]>('payroll_list_items');
export const payroll_list_assignments = () => invoke<PayItemAssignment[]>('payroll_list_assignments');
export const payroll_get_settings = () => invoke<PayrollSettings>('payroll_get_settings');

export const payroll_save_item = (input: PayItemInput) => invoke<PayItem>('payroll_save_item', { input });
export const payroll_save_assignment = (input: PayItemAssignmentInput) => invoke<PayItemAssignment>('payroll_save_assignment', { input });
export const lateness_override_save = (input: Input) => invoke<Input>('lateness_override_save', { input });
export const payroll_record_payment = (input: Input) => invoke<PayrollEntry>('payroll_record_payment', { input });
export const payroll_record_bulk_payments = (input: Input) => invoke<PayrollPeriodDetail>('payroll_record_bulk_payments', { input });
export const salary_history_add = (input: SalaryHistoryInput) => invoke<SalaryHistoryEntry>('salary_history_add', { input });

export const payroll_delete_item = (itemId: number) => invoke<null>('payroll_delete_item', { itemId });
export const payroll_delete_assignment = (assignmentId: number) => invoke<null>('payroll_delete_assignment', { assignmentId });
export const payroll_save_settings = (settings: PayrollSettings) => invoke<PayrollSettings>('payroll_save_settings', { settings });
export const payroll_delete_payment = (paymentId: number) => invoke<null>('payroll_delete_payment', { paymentId });
export const salary_history_get = (userId: number) => invoke<SalaryHistoryEntry[]>('salary_history_get', { userId });
