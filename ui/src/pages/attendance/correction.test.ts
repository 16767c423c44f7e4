import { describe, expect, it } from 'vitest';
import { build_punch_correction, correction_touched_dates, find_session_check_records, missing_punch_hint_key, type CorrectionSession } from './correction';

const punch = (id: number, timestamp: string, kind = 0) => ({ id, timestamp, punch: kind, device_serial: 'SN-1' });

function session(records: ReturnType<typeof punch>[], checkIn: string | null, checkOut: string | null, date = '2025-03-10'): CorrectionSession {
  return { user_id: '7', sessionDate: date, records, checkIn, checkOut };
}

describe('the session check records', () => {
  it('matches by time, else falls back on the first and last record', () => {
    const both = session([punch(1, '2025-03-10 08:00:12'), punch(2, '2025-03-10 17:00:00', 1)], '2025-03-10 08:00:00', '2025-03-10 17:00:00');
    expect(find_session_check_records(both)).toEqual({ check_in: both.records[0], check_out: both.records[1] });
    const lone = session([punch(1, '2025-03-10 08:00:00')], '2025-03-10 08:00:00', null);
    expect(find_session_check_records(lone)).toEqual({ check_in: lone.records[0], check_out: null });
  });
});

describe('building a punch correction', () => {
  const day = session([punch(1, '2025-03-10 08:05:17'), punch(2, '2025-03-10 17:00:00', 1)], '2025-03-10 08:05:17', '2025-03-10 17:00:00');

  it('keeps the stored seconds and leaves unchanged times out', () => {
    expect(build_punch_correction(day, '08:00', '17:00', '24h')).toEqual({
      edits: [{ id: 1, prevTimestamp: '2025-03-10 08:05:17', timestamp: '2025-03-10 08:00:17' }],
      additions: [],
    });
  });

  it('gives nothing for unchanged times', () => {
    expect(build_punch_correction(day, '08:05', '17:00', '24h')).toBeNull();
    expect(build_punch_correction(day, '8:05 AM', '5:00 PM', '12h')).toBeNull();
  });

  it('adds a check-out before the check-in on the next day', () => {
    const lone = session([punch(1, '2025-03-10 22:00:00')], '2025-03-10 22:00:00', null);
    expect(build_punch_correction(lone, '22:00', '06:00', '24h')).toEqual({
      edits: [],
      additions: [{ timestamp: '2025-03-11 06:00:00', user_id: '7', status: 0, punch: 1, punch_label: 'check-out', device_serial: 'SN-1' }],
    });
  });

  it('refuses a time that does not read', () => {
    expect(build_punch_correction(day, 'eight', '17:30', '24h')).toBeNull();
    expect(build_punch_correction(day, '08:00', '17:30', '12h')).toBeNull();
  });

  it('touches the session date and every date of the request', () => {
    const lone = session([punch(1, '2025-03-10 22:00:00')], '2025-03-10 22:00:00', null);
    const request = build_punch_correction(lone, '22:00', '06:00', '24h')!;
    expect(correction_touched_dates(request, '2025-03-10')).toEqual(['2025-03-10', '2025-03-11']);
  });
});

describe('stored "T" spelling', () => {
  const t_day = session([punch(1, '2025-03-10T08:05:17'), punch(2, '2025-03-10T17:00:42', 1)], '2025-03-10T08:05:17', '2025-03-10T17:00:42');
  const t_night = session([punch(1, '2025-03-10T22:00:09'), punch(2, '2025-03-11T06:00:31', 1)], '2025-03-10T22:00:09', '2025-03-11T06:00:31');

  it.each([
    ['a day, 24-hour', t_day, '08:05', '17:00', '24h'],
    ['a day, 12-hour', t_day, '8:05 AM', '5:00 PM', '12h'],
    ['a night', t_night, '22:00', '06:00', '24h'],
  ] as const)('gives nothing for unchanged times (%s)', (_, stored, typed_in, typed_out, format) => {
    expect(build_punch_correction(stored, typed_in, typed_out, format)).toBeNull();
  });

  it.each([
    ['a changed check-in', t_day, '08:00', '17:00', [{ id: 1, prevTimestamp: '2025-03-10T08:05:17', timestamp: '2025-03-10 08:00:17' }]],
    ['a changed check-out', t_day, '08:05', '17:30', [{ id: 2, prevTimestamp: '2025-03-10T17:00:42', timestamp: '2025-03-10 17:30:42' }]],
    ['a changed overnight check-out', t_night, '22:00', '07:00', [{ id: 2, prevTimestamp: '2025-03-11T06:00:31', timestamp: '2025-03-11 07:00:31' }]],
  ] as const)('keeps the stored text and its seconds for %s', (_, stored, typed_in, typed_out, edits) => {
    expect(build_punch_correction(stored, typed_in, typed_out, '24h')).toEqual({ edits, additions: [] });
  });
});

describe('the check-out date', () => {
  const lone = session([punch(1, '2025-03-10 09:00:00')], '2025-03-10 09:00:00', null);
  const next_day_out = session([punch(1, '2025-03-10 09:00:00'), punch(2, '2025-03-11 05:00:00', 1)], '2025-03-10 09:00:00', '2025-03-11 05:00:00');
  const night = session([punch(1, '2025-03-10 22:00:00'), punch(2, '2025-03-11 06:00:00', 1)], '2025-03-10 22:00:00', '2025-03-11 06:00:00');
  const day_out = session([punch(1, '2025-03-10 09:00:00'), punch(2, '2025-03-10 17:00:00', 1)], '2025-03-10 09:00:00', '2025-03-10 17:00:00');

  it.each([
    ['a missing check-out later than the check-in', lone, '09:00', '17:00', '2025-03-10 17:00:00'],
    ['a missing check-out before the check-in', lone, '09:00', '05:00', '2025-03-11 05:00:00'],
    ['a 5 AM check-out corrected to 5 PM', next_day_out, '09:00', '17:00', '2025-03-10 17:00:00'],
    ['an overnight check-out moved later', night, '22:00', '07:00', '2025-03-11 07:00:00'],
    ['an overnight check-out moved before midnight', night, '22:00', '23:30', '2025-03-10 23:30:00'],
    ['a check-out equal to the check-in', lone, '09:00', '09:00', '2025-03-11 09:00:00'],
    ['a check-in moved past a check-out left as stored', day_out, '18:00', '17:00', '2025-03-11 17:00:00'],
  ] as const)('places the check-out for %s', (_, stored, typed_in, typed_out, expected) => {
    const request = build_punch_correction(stored, typed_in, typed_out, '24h')!;
    const placed = [...request.edits.map((edit) => edit.timestamp), ...request.additions.map((addition) => addition.timestamp)];
    expect(placed.at(-1)).toBe(expected);
  });

  it('keeps the record date of a check-out left as stored', () => {
    expect(build_punch_correction(night, '22:00', '06:00', '24h')).toBeNull();
    expect(build_punch_correction(night, '21:00', '06:00', '24h')).toEqual({
      edits: [{ id: 1, prevTimestamp: '2025-03-10 22:00:00', timestamp: '2025-03-10 21:00:00' }],
      additions: [],
    });
  });
});

// A night with its check-in alone: the check-out typed for the next morning
// takes the punch stored in that minute, as the backend does, or is added.
describe('the hint under a missing side', () => {
  const night = session([punch(1, '2025-03-10 22:00:00')], '2025-03-10 22:00:00', null);
  const stored = (id: number, timestamp: string, changes: Record<string, unknown> = {}) => ({ ...punch(id, timestamp, 1), user_id: '7', ...changes });

  it.each([
    ['a punch of the employee stored in that minute', [stored(9, '2025-03-11 08:04:37')], '08:04', 'attendance.correction.stored_hint'],
    ['one stored with a "T", as USB files write it', [stored(9, '2025-03-11T08:04:37')], '08:04', 'attendance.correction.stored_hint'],
    ['one stored in the next minute', [stored(9, '2025-03-11 08:05:00')], '08:04', 'attendance.correction.missing_hint'],
    ['one in that minute of the day before', [stored(9, '2025-03-10 08:04:00')], '08:04', 'attendance.correction.missing_hint'],
    ['a deleted one in that minute', [stored(9, '2025-03-11 08:04:37', { deleted_at: '2025-03-12 10:00:00' })], '08:04', 'attendance.correction.missing_hint'],
    ["another employee's in that minute", [stored(9, '2025-03-11 08:04:37', { user_id: '8' })], '08:04', 'attendance.correction.missing_hint'],
    ['no time typed', [stored(9, '2025-03-11 08:04:37')], '', 'attendance.correction.missing_hint'],
  ])('%s', (_name, punches, typed, key) => {
    const request = build_punch_correction(night, '22:00', typed, '24h');
    expect(missing_punch_hint_key(request, 1, '7', punches)).toBe(key);
  });
});
