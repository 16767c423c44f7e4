// The attendance engine's rebuild of derived sessions and day evaluations over
// a date range, for one employee (terminal user number) or everyone.
import { invoke } from '../transport';

export type RecalculateSummary = { finalized_periods_warning?: string | null } & Record<string, unknown>;

export type RecalculationRequest = {
  fromDate: string;
  toDate: string;
  userId: string | null;
  dryRun?: boolean;
  skipFinalizedPeriods?: boolean;
};

export function run_recalculation({
  fromDate,
  toDate,
  userId,
  dryRun = false,
  skipFinalizedPeriods = true,
}: RecalculationRequest): Promise<RecalculateSummary> {
  return invoke<RecalculateSummary>('punchtally', { fromDate, toDate, userId, dryRun, skipFinalizedPeriods });
}
