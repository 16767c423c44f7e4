import { describe, expect, it } from 'vitest';
import { parse_time_of_day, parse_typed_time } from './time_of_day';

describe('reading typed times of day', () => {
  // [text, format, field result, typed result]
  const cases: [string, '12h' | '24h', string | null, string | null][] = [
    ['12:30 AM', '12h', '00:30', '00:30'],
    ['12:30 PM', '12h', '12:30', '12:30'],
    ['12:15 am', '12h', '00:15', '00:15'],
    ['8:05 AM', '12h', '08:05', '08:05'],
    ['8:05AM', '12h', '08:05', '08:05'],
    ['11:59 pm', '12h', '23:59', '23:59'],
    ['13:00 PM', '12h', null, null],
    ['0:30 AM', '12h', null, null],
    ['9:05 م', '12h', '21:05', '21:05'],
    ['9:05 ص', '12h', '09:05', '09:05'],
    ['١٢:٣٠ م', '12h', '12:30', '12:30'],
    ['٠٩:٣٠', '24h', '09:30', '09:30'],
    ['۰۹:۳۰', '24h', '09:30', '09:30'],
    ['  07:45 ', '24h', '07:45', '07:45'],
    ['7:45', '24h', '07:45', '07:45'],
    ['23:59', '24h', '23:59', '23:59'],
    ['24:00', '24h', null, null],
    ['24:00', '12h', null, null],
    ['12:60', '24h', null, null],
    ['9:5', '24h', null, null],
    ['8:05 AM', '24h', null, null],
    // A 24-hour text in 12-hour mode: the typed form takes it, the field does not.
    ['21:05', '12h', null, '21:05'],
    ['08:00', '12h', null, '08:00'],
    ['', '12h', null, null],
    ['noon', '24h', null, null],
  ];
  it.each(cases)('%s (%s)', (text, format, field, typed) => {
    expect(parse_time_of_day(text, format)).toBe(field);
    expect(parse_typed_time(text, format)).toBe(typed);
  });
});
