// Standalone deductions: recorded for one employee, pending until a payroll
// run takes them or the administrator cancels them.
import { invoke } from '../transport';

export type DeductionReason = 'penalty' | 'damage' | 'advance' | 'other';
export type DeductionStatus = 'pending' | 'applied' | 'cancelled';

export type EmployeeDeduction = {
  id: number;
  user_id: number;
  amount_cents: number;
  original_amount_cents: number;
  reason_code: DeductionReason;
  note: string;
  incident_date: string | null;
  status: DeductionStatus;
  applied_period_id: number | null;
  created_at: string;
};

export type DeductionInput = {
  user_id: number;
  amount_cents: number;
  reason_code: DeductionReason;
  note?: string;
  incident_date?: string | null;
};

export function deduction_create(input: DeductionInput): Promise<EmployeeDeduction> {
  return invoke<EmployeeDeduction>('deduction_create', { input });
}

// Newest first; every status when none is given.
export function deduction_list(status: DeductionStatus | null = null): Promise<EmployeeDeduction[]> {
  return invoke<EmployeeDeduction[]>('deduction_list', { status });
}

export function deduction_cancel(id: number): Promise<null> {
  return invoke<null>('deduction_cancel', { id });
}
