// What the two "Payroll statements" buttons open the dialog for, and when
// each may be pressed.
import type { PayrollAdjustment, PayrollComputation, PayrollPeriodDetail, PayrollSource } from '../../../lib/commands';
import { is_blocking_issue } from '../run_state.svelte';
import type { PeriodDates } from './dialog_state.svelte';

export type StatementsRequest = { source: PayrollSource; dates: PeriodDates };

// A saved period: the dates shown are the loaded period's.
export function period_request(detail: PayrollPeriodDetail): StatementsRequest {
  return {
    source: { kind: 'period', period_id: detail.period.id },
    dates: { start: detail.period.start_date, end: detail.period.end_date },
  };
}

export function period_statements_enabled(detail: PayrollPeriodDetail, loading: boolean, action_running: boolean): boolean {
  return !loading && !action_running && detail.entries.length > 0;
}

// The run on show, with copies of its adjustments so later edits of the run
// do not reach the source; `user_ids` null when the run pays everyone.
export function preview_request(preview: PayrollComputation, adjustments: readonly PayrollAdjustment[], user_ids: number[] | null): StatementsRequest {
  return {
    source: {
      kind: 'preview',
      start_date: preview.period_start,
      end_date: preview.period_end,
      adjustments: adjustments.map((adjustment) => ({ ...adjustment })),
      user_ids: user_ids === null ? null : [...user_ids],
    },
    dates: { start: preview.period_start, end: preview.period_end },
  };
}

export function preview_statements_enabled(preview: PayrollComputation, generating: boolean): boolean {
  return !generating && preview.entries.length > 0 && !preview.issues.some(is_blocking_issue);
}
