// Rows of the sessions view: each session with what its columns show.
import type { AnomalyMap } from '../../lib/anomalies';
import { compare_timestamps, pair_records_into_sessions, type BusinessDaySettings, type InterfaceSession, type ScheduleMap } from '../../lib/pairing';
import type { AttendanceRecord, TrashFilter } from './filter_records';
import { finalized_period_name } from '../../lib/payroll/period_name';
import { range_is_valid } from './period';
import { session_minutes, type SummaryDay } from './summary';

export type SummaryDayOf = (session: InterfaceSession) => SummaryDay | null;

export type SessionRow = {
  readonly key: number;
  readonly session: InterfaceSession<AttendanceRecord>;
  readonly day: SummaryDay | null;
  readonly minutes: number | null;
  readonly deleted: boolean;
  readonly shift: string;
  // Longer than a shift and not yet settled by the administrator.
  readonly review: boolean;
  // The finalized payroll period that closed the session's day, by name.
  readonly closed: string | null;
};

// A session longer than a shift waits for the administrator until the
// engine's day holding it says one settled it: approved after review,
// modified or rejected. A day approved without review is the engine's own
// approval. A day of a finalized period is closed: nothing on it is decided.
export function awaits_review(
  session: Pick<InterfaceSession, 'overlong'>,
  day: Pick<SummaryDay, 'review_status' | 'needs_admin_review' | 'finalized_period'> | null,
): boolean {
  if (!session.overlong || day?.finalized_period) return false;
  const status = day?.review_status;
  return !(status === 'MODIFIED' || status === 'REJECTED' || (status === 'APPROVED' && day?.needs_admin_review === true));
}

// A row's summary day, minutes and shift name are looked up when the row is
// drawn, exported or added up, not for every session of a long range at once.
// The look-up is asked for where the row is read, so a summary that arrives
// later is seen by the rows already built (and whatever reads them is told),
// without building a row for every session again.
class ShownSession implements SessionRow {
  readonly key: number;
  readonly deleted: boolean;
  #looked_up_by: SummaryDayOf | undefined;
  #day: SummaryDay | null = null;
  #minutes: number | null | undefined;
  #shift: string | undefined;

  constructor(
    readonly session: InterfaceSession<AttendanceRecord>,
    private readonly day_of: () => SummaryDayOf,
    private readonly schedule_shift: (session: InterfaceSession) => string,
  ) {
    this.key = session_key(session);
    this.deleted = session.records.some((record) => Boolean(record.deleted_at));
  }

  get day(): SummaryDay | null {
    const day_of = this.day_of();
    if (this.#looked_up_by !== day_of) {
      this.#looked_up_by = day_of;
      this.#day = day_of(this.session);
      this.#minutes = undefined;
      this.#shift = undefined;
    }
    return this.#day;
  }

  get minutes(): number | null {
    const day = this.day;
    return this.#minutes === undefined ? (this.#minutes = session_minutes(this.session, day)) : this.#minutes;
  }

  get review(): boolean {
    return awaits_review(this.session, this.day);
  }

  get closed(): string | null {
    const period = this.day?.finalized_period;
    return period ? finalized_period_name(period.name, period.start_date, period.end_date) : null;
  }

  get shift(): string {
    const day = this.day;
    return (this.#shift ??= day?.scheduled?.name || this.schedule_shift(this.session));
  }
}

// Keyed by the first punch: a punch belongs to one session at a time.
export const session_key = (session: InterfaceSession) => session.records[0]?.id ?? 0;

// The live sessions of the chosen dates holding a shown live punch, and in
// the trash the shown deleted punches paired the same way; newest check-in
// first. `shown` are the punches every filter but the dates lets through: a
// session belongs to the dates its work date lies in, wherever its punches
// fall, so a night is listed on the day it began and reads as it does in a
// list of every day.
export function shown_sessions(
  live_sessions: readonly InterfaceSession<AttendanceRecord>[],
  shown: readonly AttendanceRecord[],
  dates: { from: string; to: string },
  trash: TrashFilter,
  schedule: ScheduleMap,
  rounding: number,
  settings: BusinessDaySettings,
): InterfaceSession<AttendanceRecord>[] {
  const is_shown = id_lookup(shown);
  const { from, to } = dates;
  const dated = range_is_valid(from, to);
  const of_the_dates = (session: InterfaceSession) => !dated || ((from === '' || session.sessionDate >= from) && (to === '' || session.sessionDate <= to));
  const sessions: InterfaceSession<AttendanceRecord>[] = [];
  if (trash !== 'deleted') sessions.push(...live_sessions.filter((session) => of_the_dates(session) && session.records.some((record) => is_shown(record.id))));
  if (trash !== 'active') {
    const deleted = shown.filter((record) => record.deleted_at);
    sessions.push(...pair_records_into_sessions(deleted, schedule, rounding, settings).filter(of_the_dates));
  }
  const start = (session: InterfaceSession) => session.checkIn ?? session.checkOut ?? '';
  return sessions.sort((a, b) => compare_timestamps(start(b), start(a)));
}

// Punch ids are the table's row numbers: a mark per number is far quicker to
// fill and ask than a set of a hundred thousand. Ids of another kind, or
// numbers spread far past the count, go into a set.
function id_lookup(records: readonly { id: number }[]): (id: number) => boolean {
  let highest = 0;
  for (const record of records) {
    const id = record.id;
    if (!Number.isSafeInteger(id) || id < 0) return set_lookup(records);
    if (id > highest) highest = id;
  }
  if (highest > 4 * records.length + 1024) return set_lookup(records);
  const marks = new Uint8Array(highest + 1);
  for (const record of records) marks[record.id] = 1;
  return (id) => Number.isSafeInteger(id) && marks[id] === 1;
}

function set_lookup(records: readonly { id: number }[]): (id: number) => boolean {
  const ids = new Set(records.map((record) => record.id));
  return (id) => ids.has(id);
}

export function session_rows(
  sessions: readonly InterfaceSession<AttendanceRecord>[],
  day_of: () => SummaryDayOf,
  schedule_shift: (session: InterfaceSession) => string,
): SessionRow[] {
  return sessions.map((session) => new ShownSession(session, day_of, schedule_shift));
}

export function session_has_exception(session: InterfaceSession, exceptions: ReadonlySet<number>): boolean {
  return session.records.some((record) => exceptions.has(record.id));
}

export function first_anomaly(flags: AnomalyMap, id: number): { kind: string; more: string[] } | null {
  const types = flags.get(id)?.types ?? [];
  return types.length === 0 ? null : { kind: types[0], more: types.slice(1) };
}
