import { afterEach, describe, expect, it } from 'vitest';
import { set_language, translate } from '../../lib/i18n';
import { session_status_text } from './session_status';

afterEach(() => set_language('en'));

describe.each(['en', 'ar'] as const)('session_status_text (%s)', (language) => {
  it.each([
    ['ON_TIME', 'attendance.session_status.on_time'],
    ['LATE', 'attendance.session_status.late'],
    ['EARLY_DEPARTURE', 'attendance.session_status.early_departure'],
    ['INCOMPLETE', 'attendance.session_status.incomplete'],
    ['MISSING_OUT', 'attendance.session_status.missing_out'],
    ['MISSING_IN', 'attendance.session_status.missing_in'],
    ['OFF_SCHEDULE', 'attendance.session_status.off_schedule'],
    ['ABSENT', 'attendance.session_status.absent'],
    ['AUTO_COMPLETED', 'attendance.session_status.auto_completed'],
    ['AUTO_MISSING_OUT', 'attendance.session_status.auto_missing_out'],
    // Names an earlier version stored for the two unscheduled statuses.
    ['UNSCHEDULED_COMPLETED', 'attendance.session_status.auto_completed'],
    ['MISSING_OUT_UNSCHEDULED', 'attendance.session_status.auto_missing_out'],
  ])('%s reads as %s', (status, key) => {
    set_language(language);
    expect(session_status_text(status)).toBe(translate(key));
    expect(session_status_text(status)).not.toBe(key);
  });

  it.each([
    ['SHORT_TIME', 'SHORT_TIME'],
    ['toString', 'toString'],
    ['', ''],
    [null, ''],
  ])('a status it does not know, %s, is shown as stored', (status, shown) => {
    set_language(language);
    expect(session_status_text(status)).toBe(shown);
  });
});
