import { afterEach, describe, expect, it } from 'vitest';
import { formatters_made } from '../components/testing/formatters_made';
import { date_locale, date_time_text, format_date_text, parse_date_text, read_shown_date, set_language, time_text } from './index';

// The test runner is Node, whose dates follow TZ when it changes.
declare const process: { env: Record<string, string | undefined> };

const original_zone = process.env.TZ;

afterEach(() => {
  process.env.TZ = original_zone;
  set_language('en');
});

describe('dates', () => {
  it('uses one fixed locale in every language', () => {
    expect(date_locale()).toBe('en-GB-u-nu-latn');
    set_language('ar');
    expect(date_locale('ar')).toBe('en-GB-u-nu-latn');
  });

  it.each([
    ['Pacific/Kiritimati', -840],
    ['Pacific/Pago_Pago', 660],
    ['Asia/Tokyo', -540],
    ['America/Los_Angeles', 480],
    ['UTC', 0],
  ])(
    'shows a calendar date as that day in %s',
    (zone, offset) => {
      process.env.TZ = zone;
      expect(new Date(2024, 2, 1).getTimezoneOffset()).toBe(offset);
      expect(format_date_text('2024-03-01')).toBe('01/03/2024');
      expect(format_date_text(' 2024-12-31 ')).toBe('31/12/2024');
      expect(parse_date_text('2024-03-01')?.getHours()).toBe(12);
    },
  );

  it('shows Latin digits in Arabic too', () => {
    set_language('ar');
    expect(format_date_text('2024-03-01')).toBe('01/03/2024');
  });

  it('parses other texts and dates, and rejects what is no date', () => {
    expect(parse_date_text('')).toBeNull();
    expect(parse_date_text('   ')).toBeNull();
    expect(parse_date_text('no date')).toBeNull();
    expect(parse_date_text(new Date(Number.NaN))).toBeNull();
    const when = new Date(2024, 2, 1, 8);
    expect(parse_date_text(when)).toBe(when);
    expect(parse_date_text('2024-03-01T08:30:00')?.getMinutes()).toBe(30);
  });

  it.each([
    [new Date(2024, 0, 9, 23, 59), '09/01/2024'],
    [new Date(2024, 11, 31, 0, 0), '31/12/2024'],
    ['2026-02-28T23:30:00', '28/02/2026'],
    [new Date(1, 5, 7, 12), '07/06/1901'],
    [(() => { const date = new Date(2000, 4, 2, 12); date.setFullYear(5); return date; })(), '02/05/5'],
    [(() => { const date = new Date(2000, 4, 2, 12); date.setFullYear(12345); return date; })(), '02/05/12345'],
    [(() => { const date = new Date(2000, 4, 2, 12); date.setFullYear(0); return date; })(), '02/05/1'],
  ])('shows %s as the fixed locale does: %s', (input, expected) => {
    const date = parse_date_text(input) as Date;
    const reference = new Intl.DateTimeFormat('en-GB-u-nu-latn', { day: '2-digit', month: '2-digit', year: 'numeric' }).format(date);
    expect(reference).toBe(expected);
    expect(format_date_text(input)).toBe(expected);
  });

  it('builds no date formatter per date shown', () => {
    const made = formatters_made('DateTimeFormat', () => {
      for (let day = 1; day <= 28; day += 1) format_date_text(`2024-02-${String(day).padStart(2, '0')}`);
    });
    expect(made).toBe(0);
  });

  it('shows what it cannot parse unchanged', () => {
    expect(format_date_text('no date')).toBe('no date');
    expect(format_date_text('')).toBe('');
  });
});

describe('time_text', () => {
  it.each([
    ['00:05', '12h', '12:05 AM'],
    ['09:05', '12h', '9:05 AM'],
    ['12:00', '12h', '12:00 PM'],
    ['23:59', '12h', '11:59 PM'],
    ['2024-03-01T18:45:00', '12h', '6:45 PM'],
    ['07:05:09', '24h', '07:05'],
    ['9:05', '12h', '9:05'],
    ['9:05', '24h', '9:05'],
    ['', '12h', ''],
    ['later', '24h', 'later'],
  ])('shows %s in the %s form as %s', (input, format, expected) => {
    expect(time_text(input, format)).toBe(expected);
  });

  it('uses the Arabic suffixes in Arabic', () => {
    set_language('ar');
    expect(time_text('12:00', '12h')).toBe('12:00 م');
    expect(time_text('00:30', '12h')).toBe('12:30 ص');
  });

  it('takes the 12-hour form when no format is known', () => {
    expect(time_text('13:15')).toBe('1:15 PM');
  });
});

describe('date_time_text', () => {
  it.each([
    ['2024-03-01 07:05:09', '24h', '01/03/2024 07:05'],
    ['2024-03-01T18:45', '12h', '01/03/2024 6:45 PM'],
    ['2024-03-01', '24h', '2024-03-01'],
    ['at 07:05', '24h', 'at 07:05'],
    ['', '24h', ''],
  ])('shows %s in the %s form as %s', (input, format, expected) => {
    expect(date_time_text(input, format)).toBe(expected);
  });
});

describe('read_shown_date', () => {
  it.each([
    ['05/11/2026', '2026-11-05'],
    ['5/11/2026', '2026-11-05'],
    [' 29/02/2024 ', '2024-02-29'],
    ['2026-11-05', '2026-11-05'],
    ['29/02/2025', null],
    ['31/04/2026', null],
    ['11/2026', null],
    ['05-11-2026', null],
    ['105', null],
    ['', null],
  ])('%s reads as %s', (text, stored) => {
    expect(read_shown_date(text)).toBe(stored);
  });

  it('reads back every date the page shows', () => {
    for (const stored of ['2026-01-01', '2026-12-31', '2024-02-29', '1999-07-09']) expect(read_shown_date(format_date_text(stored))).toBe(stored);
  });
});
