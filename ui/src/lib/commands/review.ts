// Sessions of a date range with their review state, as the attendance engine
// answers them.
import { invoke } from '../transport';

export type PendingReviewSession = { review_status: string } & Record<string, unknown>;

export function get_pending_review_sessions(
  startDate: string,
  endDate: string,
  employeeId: string | null = null,
): Promise<PendingReviewSession[]> {
  return invoke<PendingReviewSession[]>('get_pending_review_sessions', { startDate, endDate, employeeId });
}
