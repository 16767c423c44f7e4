import { describe, expect, it } from 'vitest';
import { build_punch_correction, correction_touched_dates, find_session_check_records, type CorrectionSession } from './correction';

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
