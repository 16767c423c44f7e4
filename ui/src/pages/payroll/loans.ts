// What the loans view shows of each loan and which instalment its actions
// touch, read from the loans as the backend answers them.
import type { LoanDetail, LoanInstallment, LoanStatus } from '../../lib/commands/loans';
import { parse_decimal_text } from '../../lib/payroll';

export type LoanFilter = 'all' | LoanStatus;
export const loan_filters: LoanFilter[] = ['all', 'active', 'paused', 'closed', 'written_off'];

export const is_open_balance = (loan: LoanDetail) => loan.installments_count === 0;

const is_open = (installment: LoanInstallment) => installment.recovered_cents < installment.amount_cents;

export function loan_employee_name(names: ReadonlyMap<number, string>, uid: number): string {
  return names.get(uid) ?? `#${uid}`;
}

// Column Schedule: null for an open balance (the view shows its text), else
// the instalments fully recovered out of all.
export function loan_progress(loan: LoanDetail): { done: number; n: number } | null {
  if (is_open_balance(loan)) return null;
  const done = loan.installments.filter((installment) => !is_open(installment)).length;
  return { done, n: loan.installments.length };
}

// Column EMI: the first instalment's amount; null for an open balance.
export function loan_emi_cents(loan: LoanDetail): number | null {
  if (is_open_balance(loan)) return null;
  return loan.installments[0]?.amount_cents ?? null;
}

// The open instalment due first. A skipped instalment moves to the end of the
// schedule with its seq kept, so the date decides and seq only breaks ties.
export function next_open_installment(loan: LoanDetail): LoanInstallment | null {
  let next: LoanInstallment | null = null;
  for (const installment of loan.installments) {
    if (!is_open(installment)) continue;
    if (
      next === null ||
      installment.due_date < next.due_date ||
      (installment.due_date === next.due_date && installment.seq < next.seq)
    ) {
      next = installment;
    }
  }
  return next;
}

// Column Next due: 'open_balance', the stored date text (the view writes it
// as it writes every date), or null when nothing is left to recover.
export function loan_next_due(loan: LoanDetail): string | 'open_balance' | null {
  if (is_open_balance(loan)) return 'open_balance';
  return next_open_installment(loan)?.due_date ?? null;
}

export type LoanKeyFigures = { outstanding_cents: number; active: number; repaid_cents: number };

// Over every loaded loan, whatever the filter.
export function loan_key_figures(loans: LoanDetail[]): LoanKeyFigures {
  let outstanding_cents = 0;
  let active = 0;
  let repaid_cents = 0;
  for (const loan of loans) {
    if (loan.status === 'active' || loan.status === 'paused') outstanding_cents += loan.outstanding_cents;
    if (loan.status === 'active') active += 1;
    repaid_cents += loan.total_repayable_cents - loan.outstanding_cents;
  }
  return { outstanding_cents, active, repaid_cents };
}

export function filter_loans(loans: LoanDetail[], filter: LoanFilter): LoanDetail[] {
  return filter === 'all' ? loans : loans.filter((loan) => loan.status === filter);
}

export type LoanTone = 'success' | 'warning' | 'destructive' | 'muted';

export const loan_status_tone: Record<LoanStatus, LoanTone> = {
  active: 'success',
  paused: 'warning',
  written_off: 'destructive',
  closed: 'muted',
};

export type LoanMenuItem = 'pause' | 'resume' | 'defer' | 'write_off' | 'cancel';

// The row's menu in its order; only active and paused loans have one.
export function loan_menu_items(loan: LoanDetail): LoanMenuItem[] {
  if (loan.status !== 'active' && loan.status !== 'paused') return [];
  const items: LoanMenuItem[] = [loan.status === 'active' ? 'pause' : 'resume'];
  if (loan.status === 'active' && !is_open_balance(loan)) items.push('defer');
  if (loan.outstanding_cents > 0) items.push('write_off');
  items.push('cancel');
  return items;
}

// What the actions cell holds besides the menu.
export function loan_row_actions(loan: LoanDetail): 'repay' | 'closed_mark' | 'none' {
  if (loan.status === 'active' || loan.status === 'paused') return 'repay';
  return loan.status === 'closed' ? 'closed_mark' : 'none';
}

// A repayment's amount in cents; null when empty, unreadable or not above 0.
export function repayment_cents(amount: string): number | null {
  const cents = parse_decimal_text(amount);
  return cents !== null && cents > 0 ? cents : null;
}

// The interest of the details line: "+12.50%", or '' without interest.
export function loan_interest_text(interest_bp: number): string {
  return interest_bp > 0 ? `+${(interest_bp / 100).toFixed(2)}%` : '';
}

// The toast after a repayment: the loan the command answered tells whether it closed.
export const repayment_toast_key = (loan: LoanDetail) =>
  loan.status === 'closed' ? 'payroll.loans.settled' : 'payroll.loans.repaid';

// Uid to name of the live employees, as the loans view and its dialog name them.
export function loan_employee_names(employees: readonly Record<string, unknown>[]): Map<number, string> {
  return new Map(employees.map((employee) => [Number(employee.uid), String(employee.name ?? '')]));
}

export const loan_status_key: Record<LoanStatus, string> = {
  active: 'payroll.loans.status_active',
  paused: 'payroll.loans.status_paused',
  closed: 'payroll.loans.status_closed',
  written_off: 'payroll.loans.status_written_off',
};
