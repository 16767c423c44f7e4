// The dashboard's figures for a window of the last days, computed by the
// backend from the day evaluations, the shift plan, the punches and the leave
// requests.
import { invoke } from '../transport';

export type DashboardStats = {
  late_today: number;
  late_total: number;
  late_labels: string[];
  late_counts: number[];
  coverage_today: number;
  coverage_scheduled: number;
  coverage_present: number;
  coverage_labels: string[];
  coverage_values: number[];
  pending_count: number;
  pending_labels: string[];
  pending_counts: number[];
  // Dates of the window holding a day whose attendance is not current
  // (outside finalized payroll periods), ascending: their lateness and
  // sessions are as last calculated.
  dates_not_current?: string[];
};

export function fetch_dashboard_stats(shiftStart: string, days: number): Promise<DashboardStats> {
  return invoke<DashboardStats>('get_dashboard_stats', { shiftStart, days });
}
