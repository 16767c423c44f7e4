// Sessions of a date range with their review state, as the attendance engine
// answers them, and the administrator's decision on one of them.
import { invoke } from '../transport';

export type PendingReviewSession = {
  id?: number;
  user_id?: string;
  user_name?: string | null;
  work_date?: string;
  check_in?: string | null;
  check_out?: string | null;
  punch_in_id?: number | null;
  punch_out_id?: number | null;
  duration_minutes?: number | null;
  status?: string;
  review_status: string;
} & Record<string, unknown>;

export function get_pending_review_sessions(
  startDate: string,
  endDate: string,
  employeeId: string | null = null,
): Promise<PendingReviewSession[]> {
  return invoke<PendingReviewSession[]>('get_pending_review_sessions', { startDate, endDate, employeeId });
}

export type ReviewDecision = 'approve' | 'reject' | 'assign_shift';
export type ReviewAction = { action: ReviewDecision; shift_id?: number; notes?: string };

export function review_attendance_session(sessionId: number, action: ReviewAction): Promise<unknown> {
  return invoke('review_attendance_session', { sessionId, action });
}
