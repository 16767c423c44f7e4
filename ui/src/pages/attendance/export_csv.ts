// The two CSV exports of the records page. Names and notes come from
// terminals and files, so every cell goes through the formula guard.
import { build_csv, quoted_csv_cell } from '../../lib/csv';
import { time_text } from '../../lib/i18n/dates';

export type SessionExportRow = {
  name: string;
  user_id: string;
  date: string;
  check_in: string | null;
  check_out: string | null;
  minutes: number | null;
  expected_minutes: number;
  missing_minutes: number;
  overtime_minutes: number;
  shift: string;
  late: boolean;
  early_leave: boolean;
  missing_punch: boolean;
};

export type RecordExportRow = { timestamp: string; user_id: string; name: string; type: string };

const yes = (flag: boolean) => (flag ? 'yes' : '');
const above_zero = (value: number, text: string) => (value > 0 ? text : '');

export function session_csv(rows: readonly SessionExportRow[], headers: readonly string[]): string {
  const cells = rows.map((row) => [
    row.name || row.user_id,
    row.user_id,
    row.date,
    row.check_in ? time_text(row.check_in) : '',
    row.check_out ? time_text(row.check_out) : '',
    row.minutes === null ? '' : (row.minutes / 60).toFixed(2),
    above_zero(row.expected_minutes, (row.expected_minutes / 60).toFixed(2)),
    above_zero(row.missing_minutes, String(Math.round(row.missing_minutes))),
    above_zero(row.overtime_minutes, String(Math.round(row.overtime_minutes))),
    row.shift,
    yes(row.late),
    yes(row.early_leave),
    yes(row.missing_punch),
  ]);
  return build_csv(cells, headers, quoted_csv_cell, { final_line_feed: false });
}

export function record_csv(rows: readonly RecordExportRow[], headers: readonly string[]): string {
  return build_csv(
    rows.map((row) => [row.timestamp, row.user_id, row.name, row.type]),
    headers,
    quoted_csv_cell,
    { final_line_feed: false },
  );
}
