// What the payroll screens share: money texts, the decimal reader and the
// recovery sentence for a failed payroll command.
export { format_money, parse_decimal_text } from './money';
export { payroll_error_hint, payroll_recovery_key } from './error_hint';
export { payroll_period_preset, period_presets, local_date_text } from './period_preset';
export type { PeriodPreset } from './period_preset';
export { format_minutes } from './durations';
export { cash_breakdown, cash_denominations } from './cash_breakdown';
export type { CashPiece } from './cash_breakdown';
export { Confirmation } from './confirmation.svelte';
export { payroll_settings_currency } from './settings_currency';
export { record_rate_cents, salary_form_start, salary_history_input } from './salary_history';
export type { PayMode, SalaryForm, SalaryInputCheck } from './salary_history';
export { payroll_csv_text, payroll_csv_name, download_text_file, export_payroll_csv } from './payroll_csv';
export { line_description_text, line_basis_text } from './line_text';
export { issue_text } from './issue_text';
export { payout_progress, open_entries, open_amount_cents, payment_methods, payment_method_text } from './payout';
export type { PayoutProgress } from './payout';
export {
  loan_principal_cents,
  loan_interest_bp,
  loan_count,
  loan_total_repayable,
  calendar_date,
  add_months_clamped,
  loan_total_preview,
  loan_schedule_preview,
  loan_form_input,
  empty_loan_form,
} from './loan_form';
export type { LoanFormFields, LoanPreviewRow, LoanFormCheck } from './loan_form';
