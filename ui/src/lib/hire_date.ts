// Hire dates as stored: "YYYY-MM-DD". Earlier versions and hand-made import
// files kept what was typed, and payroll pays a joiner from the date the
// owner sees, so a one- or two-digit month and day are read as well and a
// time of day after a blank or "T" is passed over: "2025-6-10",
// "2025-06-10 00:00:00" and "2025-06-10T08:00:00" all name 10 June 2025. A
// day-first "10/06/2025" does not read: which of two days it names is a guess.
//
// Payroll reads hire dates by the same rule (src/payroll/hire_date.hpp).

export type HireDate =
  | { kind: 'none' }
  | { kind: 'date'; text: string }
  // The trimmed text, neither blank nor a date.
  | { kind: 'unreadable'; text: string };

const stored_date = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$/;

function days_in_month(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return month === 2 ? (leap ? 29 : 28) : [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

function stored_date_text(text: string): string | null {
  const match = stored_date.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return null;
  if (match[4] !== undefined && (Number(match[4]) > 23 || Number(match[5]) > 59)) return null;
  if (match[6] !== undefined && Number(match[6]) > 59) return null;
  return `${match[1]}-${match[2].padStart(2, '0')}-${match[3].padStart(2, '0')}`;
}

// Unicode white space and byte-order marks (U+FEFF) around the text, as
// payroll trims them: String.prototype.trim leaves U+0085 in place.
const surrounding = /^[\p{White_Space}\uFEFF]+|[\p{White_Space}\uFEFF]+$/gu;

// No value or a blank text is no hire date.
export function read_hire_date(value: unknown): HireDate {
  const text = value === null || value === undefined ? '' : String(value).replace(surrounding, '');
  if (text === '') return { kind: 'none' };
  const date = stored_date_text(text);
  return date === null ? { kind: 'unreadable', text } : { kind: 'date', text: date };
}

// What a hire date is stored as: the date in its one spelling, null for none.
// An unreadable text has no stored form; callers refuse it before writing.
export function stored_hire_date(reading: HireDate): string | null {
  return reading.kind === 'date' ? reading.text : null;
}
