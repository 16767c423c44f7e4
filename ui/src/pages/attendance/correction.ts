// The punch correction dialog's reading of a session and two typed times into
// the edits and additions the backend applies.
import type { CorrectionAddition, CorrectionEdit, CorrectionRequest } from '../../lib/commands';
import type { TimeFormat } from '../../lib/i18n/dates';
import { add_days, pairing_instant_ms } from '../../lib/pairing/timestamps';
import { parse_time_of_day } from '../../lib/time_of_day';

export type CorrectionPunch = { id: number; timestamp: string; punch?: unknown; device_serial?: unknown } & Record<string, unknown>;

export type CorrectionSession = {
  user_id: string;
  sessionDate: string;
  records: CorrectionPunch[];
  checkIn: string | null;
  checkOut: string | null;
};

const calendar_date = /^\d{4}-\d{2}-\d{2}$/;

export function find_session_check_records(session: CorrectionSession): {
  check_in: CorrectionPunch | null;
  check_out: CorrectionPunch | null;
} {
  const records = session.records;
  const matched_in = session.checkIn ? (records.find((record) => record.timestamp === session.checkIn) ?? null) : null;
  const matched_out = session.checkOut ? ([...records].reverse().find((record) => record.timestamp === session.checkOut) ?? null) : null;
  const several = records.length > 1;
  let check_in = matched_in;
  let check_out = matched_out;
  if (session.checkIn && !check_in && (several || !matched_out)) check_in = records[0] ?? null;
  if (session.checkOut && !check_out && (several || !matched_in)) check_out = records[records.length - 1] ?? null;
  return { check_in, check_out };
}

const date_of = (record: CorrectionPunch | null): string => (record ? String(record.timestamp).slice(0, 10) : '');

// Stored punch times come as "YYYY-MM-DD HH:MM:SS" or, from USB files, with a
// "T" between date and time; both name the same moment.
const stored_time = /^\d{4}-\d{2}-\d{2}[ T](\d{2}:\d{2})(?::(\d{2}))?/;

const clock_of = (record: CorrectionPunch): string | null => stored_time.exec(String(record.timestamp))?.[1] ?? null;
const seconds_of = (record: CorrectionPunch): string => stored_time.exec(String(record.timestamp))?.[2] ?? '00';

// A check-out typed as it is stored keeps its own date while it still comes
// after the check-in; otherwise it follows the check-in: the same day when
// later than the check-in, else the next day.
function check_out_date(
  check_out: CorrectionPunch | null,
  in_date: string,
  in_time: string | null,
  out_time: string | null,
  session_date: string,
): string {
  const kept =
    check_out !== null &&
    out_time !== null &&
    out_time === clock_of(check_out) &&
    (in_time === null || `${date_of(check_out)} ${out_time}` > `${in_date} ${in_time}`);
  if (!kept && in_time !== null && out_time !== null) return out_time > in_time ? in_date : (add_days(in_date, 1) ?? '');
  return date_of(check_out) || session_date;
}

export function build_punch_correction(
  session: CorrectionSession,
  typed_in: string,
  typed_out: string,
  format: TimeFormat,
): CorrectionRequest | null {
  const in_text = typed_in.trim();
  const out_text = typed_out.trim();
  const in_time = in_text === '' ? null : parse_time_of_day(in_text, format);
  const out_time = out_text === '' ? null : parse_time_of_day(out_text, format);
  if ((in_text !== '' && in_time === null) || (out_text !== '' && out_time === null)) return null;

  const { check_in, check_out } = find_session_check_records(session);
  const serial = String(session.records[0]?.device_serial ?? '');
  const in_date = date_of(check_in) || session.sessionDate;
  const out_date = check_out_date(check_out, in_date, in_time, out_time, session.sessionDate);
  if (!calendar_date.test(in_date) || !calendar_date.test(out_date) || out_date < in_date) return null;

  const edits: CorrectionEdit[] = [];
  const additions: CorrectionAddition[] = [];
  const place = (record: CorrectionPunch | null, date: string, time: string | null, punch: number, label: string) => {
    if (time === null) return;
    if (record) {
      // The backend finds the punch by its stored text, so that text goes
      // back unchanged; the edit is left out when it names the same moment.
      const previous = String(record.timestamp);
      const timestamp = `${date} ${time}:${seconds_of(record)}`;
      if (pairing_instant_ms(timestamp) !== pairing_instant_ms(previous)) edits.push({ id: Number(record.id), prevTimestamp: previous, timestamp });
      return;
    }
    additions.push({ timestamp: `${date} ${time}:00`, user_id: session.user_id, status: 0, punch, punch_label: label, device_serial: serial });
  };
  place(check_in, in_date, in_time, 0, 'check-in');
  place(check_out, out_date, out_time, 1, 'check-out');
  return edits.length === 0 && additions.length === 0 ? null : { edits, additions };
}

// An addition names a minute, and the backend takes the employee's live punch
// already stored in that minute (of any kind, from any terminal) rather than
// store a second one; the dialog says which of the two a missing side gets.
const minute_of = (timestamp: unknown): string => String(timestamp).replace('T', ' ').slice(0, 16);

export function stored_punch_in_minute(punches: readonly CorrectionPunch[], user_id: string, timestamp: string): CorrectionPunch | null {
  const minute = minute_of(timestamp);
  return punches.find((punch) => !punch.deleted_at && String(punch.user_id) === user_id && minute_of(punch.timestamp) === minute) ?? null;
}

export function missing_punch_hint_key(
  request: CorrectionRequest | null,
  punch: 0 | 1,
  user_id: string,
  punches: readonly CorrectionPunch[],
): 'attendance.correction.missing_hint' | 'attendance.correction.stored_hint' {
  const addition = request?.additions.find((candidate) => candidate.punch === punch);
  return addition && stored_punch_in_minute(punches, user_id, addition.timestamp) ? 'attendance.correction.stored_hint' : 'attendance.correction.missing_hint';
}

export function correction_touched_dates(request: CorrectionRequest, session_date: string): string[] {
  const dates = new Set<string>([session_date]);
  for (const edit of request.edits) {
    dates.add(edit.prevTimestamp.slice(0, 10));
    dates.add(edit.timestamp.slice(0, 10));
  }
  for (const addition of request.additions) dates.add(addition.timestamp.slice(0, 10));
  return [...dates].sort();
}

// The dialog works on the session as stored now: its records replaced by
// their live versions, its check times read from those records.
export function live_correction_session(session: CorrectionSession, punches: readonly CorrectionPunch[]): CorrectionSession {
  const live = new Map(punches.filter((punch) => !punch.deleted_at).map((punch) => [punch.id, punch]));
  const { check_in, check_out } = find_session_check_records(session);
  const current = (record: CorrectionPunch | null) => (record ? (live.get(record.id) ?? null) : null);
  const records = session.records.map((record) => live.get(record.id)).filter((record): record is CorrectionPunch => record !== undefined);
  return {
    user_id: String(session.user_id),
    sessionDate: session.sessionDate,
    records,
    checkIn: current(check_in) ? String(current(check_in)!.timestamp) : null,
    checkOut: current(check_out) ? String(current(check_out)!.timestamp) : null,
  };
}
