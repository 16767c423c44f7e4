// The days awaiting review, as the page's chip lists them: earliest first,
// and for each the Timesheets day whose review dialog decides it.
import type { PendingReviewSession } from '../../lib/commands';
import type { SummaryDay } from './summary';

export function pending_review_list(sessions: readonly PendingReviewSession[]): PendingReviewSession[] {
  const key = (session: PendingReviewSession) => `${session.work_date ?? ''} ${session.check_in ?? ''}`;
  return [...sessions].sort((a, b) => key(a).localeCompare(key(b)) || String(a.user_name ?? '').localeCompare(String(b.user_name ?? '')));
}

export function summary_day_of_session(days_of: (user_id: string) => readonly SummaryDay[], session: PendingReviewSession): SummaryDay | null {
  return days_of(String(session.user_id ?? '')).find((day) => day.date === session.work_date) ?? null;
}
