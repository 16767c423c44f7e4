// Payroll pays the sessions stored for its days. A day whose attendance is
// not current (punches no run has seen, its shift's timing changed, a punch
// of a session moved) is named by the payroll commands with one warning
// code; the page then rebuilds the days before it pays them.
import {
  payroll_preview,
  payroll_recalculate,
  run_recalculation,
  type PayrollIssue,
  type PayrollPeriod,
  type PayrollPeriodDetail,
  type PayrollSource,
} from '../../lib/commands';

export const attendance_not_current = 'attendance_not_current';

export function attendance_issues(issues: readonly PayrollIssue[] | null | undefined): PayrollIssue[] {
  return (issues ?? []).filter((issue) => issue.code === attendance_not_current);
}

// Everyone's attendance over the dates; finalized payroll periods are left
// as they are by the recalculation itself.
export async function recalculate_attendance(start: string, end: string): Promise<void> {
  await run_recalculation({ fromDate: start, toDate: end, userId: null });
}

// A saved draft brought up to its attendance: the days first, then the draft.
export async function recalculate_draft(period: Pick<PayrollPeriod, 'id' | 'start_date' | 'end_date'>): Promise<PayrollPeriodDetail> {
  await recalculate_attendance(period.start_date, period.end_date);
  return payroll_recalculate(period.id);
}

// The days of a period still not current, as a preview of its dates names them.
export async function attendance_still_not_current(period: Pick<PayrollPeriod, 'start_date' | 'end_date'>): Promise<PayrollIssue[]> {
  return attendance_issues((await payroll_preview(period.start_date, period.end_date)).issues);
}

// Before statements are prepared: a range with days not current is rebuilt,
// and a draft with it, so a statement's attendance block and its pay read
// the same sessions. Answers the days still not current after that, which
// the preparation shows. A finalized period's days are never named.
export async function bring_statements_current(source: PayrollSource, dates: { start: string; end: string }): Promise<PayrollIssue[]> {
  const range = { start_date: dates.start, end_date: dates.end };
  if ((await attendance_still_not_current(range)).length === 0) return [];
  await recalculate_attendance(dates.start, dates.end);
  if (source.kind === 'period') await payroll_recalculate(source.period_id);
  return attendance_still_not_current(range);
}
