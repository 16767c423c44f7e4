// What a payroll screen says when a payroll command fails: the backend's
// wording is matched against these patterns, first match wins, and the
// person reads a sentence about what to do next, never the raw text.
import { translate } from '../i18n';

const recovery_patterns: Array<[RegExp, string]> = [
  [/database (?:is )?(?:locked|busy)/i, 'error.database_busy'],
  // A finalize refused over attendance no run has counted yet; it names
  // employees, whose names may hold any of the words below.
  [/^Attendance is not current for this period|older than the latest calculation of its attendance/, 'payroll.recovery.recalculate_attendance'],
  // The payroll settings ranges the form's own checks leave to the program.
  [/^Overtime multiplier out of range$/, 'payroll.settings.ot_out_of_range'],
  [/^Lateness interval must be between 1 and 240 minutes$/, 'payroll.settings.interval_out_of_range'],
  [/^Invalid lateness deduction amount or rate$/, 'payroll.settings.late_amount_out_of_range'],
  [/reverse payments first|recorded payments|has payments/i, 'payroll.recovery.has_payments'],
  [/only.*draft|finalized.*(?:cannot|immutable)|cannot.*finalized/i, 'payroll.recovery.finalized'],
  [/only.*finalized/i, 'payroll.recovery.finalize_first'],
  [/exceeds.*(?:remaining|outstanding)|more than.*(?:remaining|outstanding)/i, 'payroll.recovery.amount_changed'],
  [/not found|no longer|already applied|already cancelled/i, 'payroll.recovery.changed'],
  [/assignment.*overlap/i, 'payroll.recovery.assignment_dates'],
  [/payroll period.*already exists/i, 'payroll.recovery.period_exists'],
  [/invalid.*(?:date|range)|start.*after.*end/i, 'payroll.recovery.dates'],
];

function failure_text(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) return String(error.message);
  return String(error);
}

export function payroll_recovery_key(error: unknown): string {
  const text = failure_text(error);
  return recovery_patterns.find(([pattern]) => pattern.test(text))?.[1] ?? 'payroll.recovery.generic';
}

export function payroll_error_hint(error: unknown): string {
  return translate(payroll_recovery_key(error));
}
