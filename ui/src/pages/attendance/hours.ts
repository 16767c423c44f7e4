// The hours view's rules over the engine's summary: what a day's status
// reads, how far a day is from its shift, which days an approval covers, and
// which derived session a day's review button stands for.
import type { HoursSummaryUser, PendingReviewSession } from '../../lib/commands';
import { isolated, translate } from '../../lib/i18n';
import type { InterfaceSession } from '../../lib/pairing';
import { finalized_period_name } from '../../lib/payroll/period_name';
import type { AttendanceRecord } from './filter_records';
import type { SummaryDay } from './summary';

export type PunchMap = ReadonlyMap<number, Pick<AttendanceRecord, 'approved' | 'user_id'>>;

// Within a quarter of an hour of the shift's length counts as on track.
const variance_tolerance_minutes = 15;

export type VarianceKey = 'attendance.hours.variance.on_track' | 'attendance.hours.variance.over' | 'attendance.hours.variance.under';

export function shift_variance_text(day: Pick<SummaryDay, 'scheduled' | 'minutes'>): VarianceKey | null {
  const hours = Number(day.scheduled?.scheduled_hours ?? 0);
  if (!day.scheduled || !(hours > 0) || day.minutes === null || day.minutes === undefined) return null;
  const difference = day.minutes - hours * 60;
  if (Math.abs(difference) <= variance_tolerance_minutes) return 'attendance.hours.variance.on_track';
  return difference > 0 ? 'attendance.hours.variance.over' : 'attendance.hours.variance.under';
}

export type ApprovalState = 'approved' | 'excused' | 'deducted' | 'mixed' | 'unreviewed';

const flag_kinds = new Map<number, ApprovalState>([
  [1, 'approved'],
  [-1, 'excused'],
  [-2, 'deducted'],
]);

// One unreviewed (or unloaded) punch leaves the whole day unreviewed.
export function day_approval_state(punches: PunchMap, record_ids: readonly number[]): ApprovalState | null {
  if (record_ids.length === 0) return null;
  const kinds = new Set<ApprovalState>();
  for (const id of new Set(record_ids)) {
    const kind = flag_kinds.get(Number(punches.get(id)?.approved ?? 0));
    if (kind === undefined) return 'unreviewed';
    kinds.add(kind);
  }
  return kinds.size > 1 ? 'mixed' : [...kinds][0];
}

// Only days with hours are complete enough to approve.
export function approvable_record_ids(summary: readonly HoursSummaryUser[]): number[] {
  const ids = new Set<number>();
  for (const user of summary) for (const day of user.days) if (day.hours !== null && day.hours !== undefined) for (const id of day.record_ids) ids.add(id);
  return [...ids];
}

export function approvable_hours_counts(summary: readonly HoursSummaryUser[]): { days: number; employees: number; records: number } {
  let days = 0;
  let employees = 0;
  let records = 0;
  for (const user of summary) {
    let complete = 0;
    for (const day of user.days) {
      if (day.hours === null || day.hours === undefined) continue;
      complete += 1;
      records += day.record_ids.length;
    }
    days += complete;
    if (complete > 0) employees += 1;
  }
  return { days, employees, records };
}

export type DayStatus =
  | { kind: 'badge'; key: string; tone: 'info' | 'danger' | 'success' | 'warning' | 'muted'; values?: Record<string, string> }
  | { kind: 'review'; key: 'attendance.hours.status.unscheduled' | 'attendance.hours.status.review' }
  | { kind: 'approve' }
  | { kind: 'none' };

// The first rule that applies decides what a day's status column holds.
export function day_status(day: SummaryDay, punches: PunchMap): DayStatus {
  // A day of a finalized period is paid and closed: it offers no decision.
  const closed = day.finalized_period;
  if (closed) return { kind: 'badge', key: 'attendance.hours.status.closed', tone: 'muted', values: { period: finalized_period_name(closed.name, closed.start_date, closed.end_date) } };
  if (day.reading.in_progress) return { kind: 'badge', key: 'attendance.hours.status.in_progress', tone: 'info' };
  if (day.review_status === 'REJECTED') return { kind: 'badge', key: 'attendance.hours.status.rejected', tone: 'danger' };
  const approved_review = day.review_status === 'APPROVED';
  if (day.is_unscheduled || day.review_status === 'PENDING' || (day.needs_admin_review && approved_review)) {
    if (approved_review) return { kind: 'badge', key: day.is_unscheduled ? 'attendance.hours.status.auto' : 'attendance.approved', tone: 'success' };
    return { kind: 'review', key: day.is_unscheduled ? 'attendance.hours.status.unscheduled' : 'attendance.hours.status.review' };
  }
  const state = day_approval_state(punches, day.record_ids);
  if (state === 'approved') return { kind: 'badge', key: 'attendance.approved', tone: 'success' };
  if (state === 'excused') return { kind: 'badge', key: 'attendance.excused', tone: 'muted' };
  if (state === 'deducted') return { kind: 'badge', key: 'attendance.deducted', tone: 'warning' };
  return state === null ? { kind: 'none' } : { kind: 'approve' };
}

// What a status badge or button says, its values set apart in the sentence;
// the printed time card's status column says the same, and nothing for a day
// still to approve.
export function status_text(status: DayStatus): string | null {
  if (status.kind !== 'badge' && status.kind !== 'review') return null;
  const values = status.kind === 'badge' ? status.values : undefined;
  return translate(status.key, values ? Object.fromEntries(Object.entries(values).map(([name, value]) => [name, isolated(value)])) : {});
}

// An unscheduled day or one awaiting review stands out until approved; a day
// of a finalized period is closed and asks for nothing.
export function day_needs_attention(day: Pick<SummaryDay, 'is_unscheduled' | 'review_status' | 'finalized_period'>): boolean {
  return !day.finalized_period && (day.is_unscheduled || day.review_status === 'PENDING') && day.review_status !== 'APPROVED';
}

export function exception_day_count(days: readonly SummaryDay[]): number {
  return days.filter((day) => day.reading.missing_punch || day.reading.short_time || day.late || day.early_leave).length;
}

// The derived session behind a day: the employee comes from the day's own
// punches, and a session counts only when its punches are the day's, so a
// session rebuilt since the summary was read is never decided by mistake.
export function find_review_session_for_day(
  sessions: readonly PendingReviewSession[],
  day: Pick<SummaryDay, 'date' | 'record_ids'>,
  punches: PunchMap,
): PendingReviewSession | null {
  const first = day.record_ids.map((id) => punches.get(id)).find((punch) => punch !== undefined);
  if (!first) return null;
  const user_id = String(first.user_id);
  const ids = new Set(day.record_ids);
  const candidates = sessions.filter((session) => String(session.user_id) === user_id && session.work_date === day.date);
  const punch_ids = (session: PendingReviewSession) =>
    [session.punch_in_id, session.punch_out_id].filter((id): id is number => id !== null && id !== undefined).map(Number);
  const all_of_day = (session: PendingReviewSession) => punch_ids(session).every((id) => ids.has(id));
  if (candidates.length === 1) {
    const only = candidates[0];
    return all_of_day(only) ? only : null;
  }
  const matching = candidates.filter((session) => punch_ids(session).length > 0 && all_of_day(session));
  return matching.length === 1 ? matching[0] : null;
}

// The page's own session of the day, for correcting its punches.
export function find_interface_session_for_day<S extends InterfaceSession>(
  sessions: readonly S[],
  user_id: string,
  day: Pick<SummaryDay, 'date' | 'record_ids'>,
): S | null {
  const ids = new Set(day.record_ids);
  return (
    sessions.find(
      (session) => String(session.user_id) === user_id && session.sessionDate === day.date && session.records.some((record) => ids.has(record.id)),
    ) ?? null
  );
}

// Worked minutes as a printed time card writes them: "07:30".
export function clock_minutes_text(minutes: number): string {
  const whole = Math.max(0, Math.round(Number.isFinite(minutes) ? minutes : 0));
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

export function shift_name_of(day: Pick<SummaryDay, 'scheduled'>): string | null {
  const scheduled = day.scheduled;
  return scheduled && (scheduled.name || scheduled.start_time) ? scheduled.name || scheduled.start_time : null;
}
