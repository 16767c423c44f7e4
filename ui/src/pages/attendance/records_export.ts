// What the records page exports: the chosen or shown punches of the records
// view, or the sessions of the sessions view, as a CSV file named with
// today's date, and the toast that says how many rows went out.
import type { AnomalyMap } from '../../lib/anomalies';
import { save_csv_file } from '../../lib/csv';
import { error_message_text } from '../../lib/errors';
import { day_overtime_minutes } from '../../lib/hours';
import { translate, translate_count } from '../../lib/i18n';
import { show_toast } from '../../lib/shell';
import { record_csv, session_csv } from './export_csv';
import type { AttendanceRecord } from './filter_records';
import { hours_column_keys } from './hours_export';
import type { SessionRow } from './sessions_view';

export function records_export_text(records: readonly AttendanceRecord[], name_of: (user_id: unknown) => string, type_text: (record: AttendanceRecord) => string): string {
  return record_csv(
    records.map((record) => ({ timestamp: String(record.timestamp), user_id: String(record.user_id), name: name_of(record.user_id), type: type_text(record) })),
    ['attendance.col.timestamp', 'attendance.col.user_id', 'attendance.col.name', 'attendance.col.type'].map((key) => translate(key)),
  );
}

export function sessions_export_text(rows: readonly SessionRow[], name_of: (user_id: unknown) => string, flags: AnomalyMap): string {
  return session_csv(
    rows.map((row) => ({
      name: name_of(row.session.user_id),
      user_id: String(row.session.user_id),
      date: row.session.sessionDate,
      check_in: row.session.checkIn,
      check_out: row.session.checkOut,
      minutes: row.minutes,
      expected_minutes: Number(row.day?.expected_minutes ?? 0),
      missing_minutes: Number(row.day?.reading.missing_minutes ?? 0),
      overtime_minutes: row.day ? day_overtime_minutes(row.day) : 0,
      shift: row.shift,
      late: Boolean(row.day?.late) || Boolean(flags.get(row.key)?.late),
      early_leave: Boolean(row.day?.early_leave),
      missing_punch: Boolean(row.day?.reading.missing_punch) || Boolean(flags.get(row.key)?.missingPunch),
    })),
    [...hours_column_keys, 'attendance.anomaly.late', 'attendance.inbox.left_early_by_label', 'attendance.hours.incomplete'].map((key) => translate(key)),
  );
}

export async function save_records_export(text: string, count: number): Promise<void> {
  try {
    // The file name carries today's date in UTC.
    const path = await save_csv_file(translate('attendance.filename', { date: new Date().toISOString().slice(0, 10) }), text, { byte_order_mark: true });
    if (path !== null) show_toast(translate_count('attendance.exported', count), 'success');
  } catch (error) {
    show_toast(error_message_text(error), 'error');
  }
}
