// A derived session's stored status in the owner's words. Rows written by an
// earlier version may carry its names for the unscheduled statuses; a text
// this version does not know is shown as stored.
import { translate } from '../../lib/i18n';

const status_keys: Record<string, string> = {
  ON_TIME: 'attendance.session_status.on_time',
  LATE: 'attendance.session_status.late',
  EARLY_DEPARTURE: 'attendance.session_status.early_departure',
  INCOMPLETE: 'attendance.session_status.incomplete',
  MISSING_OUT: 'attendance.session_status.missing_out',
  MISSING_IN: 'attendance.session_status.missing_in',
  OFF_SCHEDULE: 'attendance.session_status.off_schedule',
  ABSENT: 'attendance.session_status.absent',
  AUTO_COMPLETED: 'attendance.session_status.auto_completed',
  AUTO_MISSING_OUT: 'attendance.session_status.auto_missing_out',
  UNSCHEDULED_COMPLETED: 'attendance.session_status.auto_completed',
  MISSING_OUT_UNSCHEDULED: 'attendance.session_status.auto_missing_out',
};

export function session_status_text(status: string | null | undefined): string {
  const stored = status ?? '';
  const key = Object.hasOwn(status_keys, stored) ? status_keys[stored] : undefined;
  return key === undefined ? stored : translate(key);
}
