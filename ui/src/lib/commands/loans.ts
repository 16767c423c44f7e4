// Employee loans: given with an optional flat interest and either a monthly
// schedule or an open balance, recovered by payroll runs or repaid by hand.
// Every command answers the loan as it now stands, schedule and balance included.
import { invoke } from '../transport';

export type LoanStatus = 'active' | 'paused' | 'closed' | 'written_off';

export type LoanInstallment = {
  id: number;
  loan_id: number;
  seq: number;
  due_date: string;
  amount_cents: number;
  recovered_cents: number;
  recovered_period_id: number | null;
};

export type LoanDetail = {
  id: number;
  user_id: number;
  principal_cents: number;
  interest_bp: number;
  installments_count: number;
  repayment_start: string;
  note: string;
  status: LoanStatus;
  written_off_note: string;
  disbursed_at: string;
  created_at: string;
  installments: LoanInstallment[];
  total_repayable_cents: number;
  outstanding_cents: number;
};

// Without a count and a start the loan is an open balance; a count alone
// starts on the first day of next month, a start alone gets six instalments.
export type LoanInput = {
  user_id: number;
  principal_cents: number;
  interest_bp: number;
  note: string;
  installments_count?: number;
  repayment_start?: string;
};

// Newest first; every status when none is given.
export const loan_list = (status: LoanStatus | null = null) => invoke<LoanDetail[]>('loan_list', { status });
export const loan_create = (input: LoanInput) => invoke<LoanDetail>('loan_create', { input });
export const loan_pause = (id: number) => invoke<LoanDetail>('loan_pause', { id });
export const loan_resume = (id: number) => invoke<LoanDetail>('loan_resume', { id });
export const loan_defer_installment = (installmentId: number) => invoke<LoanDetail>('loan_defer_installment', { installmentId });
export const loan_cancel = (id: number) => invoke<LoanDetail>('loan_cancel', { id });
export const loan_write_off = (id: number, note: string) => invoke<LoanDetail>('loan_write_off', { id, note });
export const loan_repay_manual = (id: number, amountCents: number, note: string) =>
  invoke<LoanDetail>('loan_repay_manual', { id, amountCents, note });
