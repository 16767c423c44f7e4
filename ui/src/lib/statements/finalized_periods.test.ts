import { describe, expect, it } from 'vitest';
import { punch_date_text } from './finalized_periods';

// Each expectation is what SQLite's date() gives for the text with its "T"s
// read as blanks; null where date() gives NULL or the form is left to the guard.
describe('the date the finalized-period guard reads from a punch', () => {
  it.each([
    ['2026-11-30 08:15:00', '2026-11-30'],
    ['2026-11-30T08:15:00', '2026-11-30'],
    ['2026-11-30', '2026-11-30'],
    ['2026-11-30 08:15', '2026-11-30'],
    ['2026-11-30 08:15:00.250', '2026-11-30'],
    ['2026-11-30  08:15:00  ', '2026-11-30'],
    ['2026-11-30 24:00:00', '2026-11-30'],
    ['2026-02-30 10:00:00', '2026-02-30'],
    ['2026-13-01 10:00:00', null],
    ['2026-11-32 10:00:00', null],
    ['2026-11-30 25:00:00', null],
    ['2026-11-30 08:60:00', null],
    ['2026-11-30 8:00:00', null],
    [' 2026-11-30 08:00:00', null],
    ['2026-11-30x', null],
    ['', null],
  ])('%j gives %j', (timestamp, date) => {
    expect(punch_date_text(timestamp)).toBe(date);
  });
});
