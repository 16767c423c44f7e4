// What the payroll screens share: money texts, the decimal reader and the
// recovery sentence for a failed payroll command.
export { format_money, parse_decimal_text } from './money';
export { payroll_error_hint, payroll_recovery_key } from './error_hint';
