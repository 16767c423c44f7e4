// The shapes the pairing modules hand one another: punches as loaded, a
// planned day, a paired session, a decided session as stored and the span a
// session holds. They live apart from the code so that every pairing module
// reads them from here and none needs another's types.

export interface PunchRecord {
  id: number;
  user_id: string;
  timestamp: string;
  punch: number;
  source?: string | null;
  deleted_at?: string | null;
  [key: string]: unknown;
}

// A planned day. The margin widens the shift's window on both sides; the
// break is taken off its minutes; the rounding rule ("5m" ... "60m", else
// none) decides which punches are the first and last. Absent, they are
// 60 minutes, no break and no rounding. A "cancelled" day plans no shift.
export interface ScheduleEntry {
  startTime?: string | null;
  endTime?: string | null;
  status?: string | null;
  marginMinutes?: number | null;
  breakMinutes?: number | null;
  roundingRule?: string | null;
  [key: string]: unknown;
}

export type ScheduleMap = Map<string, ScheduleEntry> | Record<string, ScheduleEntry>;

export interface InterfaceSession<R extends PunchRecord = PunchRecord> {
  user_id: string;
  checkIn: string | null;
  checkOut: string | null;
  totalMinutes: number | null;
  sessionDate: string;
  records: R[];
  scheduled?: ScheduleEntry;
  missingIn?: true;
  missingOut?: true;
  needsAdminReview?: true;
  // Paired by the window of the day's shift.
  byShift?: true;
  // Longer than one shift from check-in to check-out (11 hours, or a planned
  // day's own plan and an hour more): it keeps its punches and minutes and
  // awaits review.
  overlong?: true;
  // Rejected by the administrator: it counts no minutes.
  rejected?: true;
}

// A decided session as stored, its punches still as they were decided. A
// session a run sent back to review after a decision holds its punches as
// one until the administrator decides again.
export interface DecidedSession {
  user_id: string;
  work_date: string;
  punch_in_id: number | null;
  punch_out_id: number | null;
  check_in: string | null;
  check_out: string | null;
  // 'APPROVED', 'MODIFIED', 'REJECTED', or 'PENDING' back in review; a list
  // without it is read as approved.
  review_status?: string | null;
  // Its employee's live punches of the session's dates stored after the
  // decision was taken, by id.
  stored_after?: readonly number[] | null;
  // A finalized pay period holds its date: nothing stored later reopens it.
  in_finalized_period?: boolean;
}

// Moments on the pairing scale.
export type HeldSpan = { user_id: string; from: number; to: number };
