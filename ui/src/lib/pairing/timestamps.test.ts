// The two readers of stored times answer as the date parser does for every
// text, the common shape read from its digits included.
import { describe, expect, test } from 'vitest';
import { pairing_instant_ms, wall_clock_instant_ms } from './timestamps';

const parsed_for_pairing = (timestamp: string) => Date.parse(`${timestamp.replace(' ', 'T')}Z`);
const parsed_for_wall_clock = (timestamp: string) => {
  const text = timestamp.trim().replace(' ', 'T');
  return Date.parse(/(?:Z|[+-]\d{2}:?\d{2})$/.test(text) ? text : `${text}Z`);
};

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

// Every day of three years around a leap century and of a century year that
// is none, at the first and last second of the day and a time between.
function calendar_sweep(): string[] {
  const texts: string[] = [];
  for (const year of [1999, 2000, 2001, 2100]) {
    for (let month = 1; month <= 12; month += 1) {
      for (let day = 1; day <= 31; day += 1) {
        for (const [clock, separator] of [['00:00:00', ' '], ['23:59:59', 'T'], ['08:07:06', ' ']]) {
          texts.push(`${year}-${pad(month)}-${pad(day)}${separator}${clock}`);
        }
      }
    }
  }
  return texts;
}

const odd_texts = [
  '2025-02-29 08:00:00',
  '2024-02-29 08:00:00',
  '2025-04-31 08:00:00',
  '2025-03-10 24:00:00',
  '2025-03-10 23:60:00',
  '2025-03-10 23:59:60',
  '2025-13-10 08:00:00',
  '2025-00-10 08:00:00',
  '2025-03-00 08:00:00',
  '0050-01-01 08:00:00',
  '0000-01-01 00:00:00',
  '0100-03-01 00:00:00',
  '9999-12-31 23:59:59',
  ' 2025-03-10 08:00:00',
  '2025-03-10 08:00:00 ',
  '2025-03-10 08:00:00Z',
  '2025-03-10T08:00:00+02:00',
  '2025-03-10 08:00:00.5',
  '2025-03-10 08:00',
  '2025-03-10 8:00:00 ',
  '2025-03-10_08:00:00',
  '2025-03-10 08:0a:00',
  '2025/03/10 08:00:00',
  '２０２５-03-10 08:00:00',
  '+2025-03-10 08:00:0',
  '',
  'x',
];

describe('stored-time readers', () => {
  test.each([
    ['the pairing', pairing_instant_ms, parsed_for_pairing],
    ['the anomaly flags', wall_clock_instant_ms, parsed_for_wall_clock],
  ])("%s' reader gives the date parser's instant for every text", (_, read, parsed) => {
    for (const text of [...calendar_sweep(), ...odd_texts]) expect([text, read(text)]).toEqual([text, parsed(text)]);
  });
});
