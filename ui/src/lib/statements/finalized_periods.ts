// Which punches the database's finalized-period guard would refuse, decided
// before writing. The guard refuses a whole statement for one such punch, so
// bulk writers leave those punches out instead of losing their neighbours.
import { open_ui_database, ui_database_at_hand, type Database } from '../database';

// The guard reads a punch's date as SQLite's date() reads the timestamp with
// every "T" taken as a blank. This mirrors date() for the zone-less forms
// (time, seconds and fractions optional, blanks around the time allowed); any other text
// gives null and is left to the guard, which then refuses its statement as it
// always did, so a misread never drops a punch the guard would have taken.
const timestamp_form = /^(\d{4})-(\d{2})-(\d{2})(?:\s*(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?\s*$/;

export function punch_date_text(timestamp: string): string | null {
  const match = timestamp_form.exec(timestamp.replaceAll('T', ' '));
  if (match === null) return null;
  const [, year, month, day, hour = '00', minute = '00', second = '00'] = match;
  const within = (text: string, low: number, high: number) => Number(text) >= low && Number(text) <= high;
  if (!within(month, 1, 12) || !within(day, 1, 31)) return null;
  if (!within(hour, 0, 24) || !within(minute, 0, 59) || !within(second, 0, 59)) return null;
  return `${year}-${month}-${day}`;
}

export type FinalizedPeriods = { covers(timestamp: string): boolean };

// One read of the finalized periods; the dates are compared as texts, as the
// guard compares them.
export async function load_finalized_periods(db: Database): Promise<FinalizedPeriods> {
  const periods = await db.select<{ start_date: string; end_date: string }>(
    "SELECT start_date, end_date FROM payroll_periods WHERE status = 'finalized'",
  );
  return {
    covers(timestamp: string) {
      if (periods.length === 0) return false;
      const date = punch_date_text(timestamp);
      if (date === null) return false;
      return periods.some((period) => period.start_date <= date && date <= period.end_date);
    },
  };
}

// The same over the interface's own connection.
export async function read_finalized_periods(): Promise<FinalizedPeriods> {
  return load_finalized_periods(ui_database_at_hand() ?? (await open_ui_database()));
}
