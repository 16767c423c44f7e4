// Stored punch times are the terminal's local wall-clock time. The interface
// reads them as UTC instants so that they compare directly with each other,
// and puts "now" on the same scale by adding the local zone's offset.

// The pairing's reader: the first blank becomes "T" and "Z" is always added;
// nothing is trimmed. NaN when the text does not read.
export function pairing_instant_ms(timestamp: string): number {
  const plain = plain_instant_ms(timestamp);
  return Number.isNaN(plain) ? Date.parse(`${timestamp.replace(' ', 'T')}Z`) : plain;
}

// Nearly every stored time is "YYYY-MM-DD HH:MM:SS" (or with a "T"), and the
// pages read tens of thousands of them at a time: that shape is read from its
// digits, a few times faster than building a text for the date parser. NaN
// for any other shape and for fields that name no moment of that calendar, so
// that the readers above hand those to the parser as before.
const dash = 45;
const colon = 58;
const blank = 32;
const days_of_month = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const not_a_digit = -1_000_000;

function digit_at(text: string, at: number): number {
  const value = text.charCodeAt(at) - 48;
  return value >= 0 && value <= 9 ? value : not_a_digit;
}

const two_digits_at = (text: string, at: number) => digit_at(text, at) * 10 + digit_at(text, at + 1);

export function plain_instant_ms(text: string): number {
  if (text.length !== 19) return Number.NaN;
  const separator = text.charCodeAt(10);
  if (separator !== blank && separator !== tSeparatorCode) return Number.NaN;
  if (text.charCodeAt(4) !== dash || text.charCodeAt(7) !== dash || text.charCodeAt(13) !== colon || text.charCodeAt(16) !== colon) return Number.NaN;
  const year = two_digits_at(text, 0) * 100 + two_digits_at(text, 2);
  const month = two_digits_at(text, 5);
  const day = two_digits_at(text, 8);
  const hour = two_digits_at(text, 11);
  const minute = two_digits_at(text, 14);
  const second = two_digits_at(text, 17);
  // Years below 100 would be read as 19xx by Date.UTC.
  if (year < 100 || month < 1 || month > 12 || day < 1) return Number.NaN;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return Number.NaN;
  const leap_day = month === 2 && year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 1 : 0;
  if (day > days_of_month[month - 1] + leap_day) return Number.NaN;
  return Date.UTC(year, month - 1, day, hour, minute, second);
}

// Stored times are spelt with a blank between date and time, or with a "T"
// (USB files); both name the same moment. Ordered as if every "T" there were
// a blank, then by code units, which for the stored form is the order of the
// moments and never depends on the locale's collation. Texts of one spelling
// compare as they are, so only a mixed pair builds a new text.
const tSeparatorCode = 84;
const as_blank_form = (timestamp: string) => `${timestamp.slice(0, 10)} ${timestamp.slice(11)}`;

export function compare_timestamps(a: string, b: string): number {
  const aT = a.charCodeAt(10) === tSeparatorCode;
  const bT = b.charCodeAt(10) === tSeparatorCode;
  const x = aT && !bT ? as_blank_form(a) : a;
  const y = bT && !aT ? as_blank_form(b) : b;
  return x < y ? -1 : x > y ? 1 : 0;
}

const givenZone = /(?:Z|[+-]\d{2}:?\d{2})$/;

// The anomaly flags' reader: surrounding white space is removed and a zone
// the text already carries is kept. NaN when the text does not read.
export function wall_clock_instant_ms(timestamp: string): number {
  const plain = plain_instant_ms(timestamp);
  if (!Number.isNaN(plain)) return plain;
  const text = timestamp.trim().replace(' ', 'T');
  return Date.parse(givenZone.test(text) ? text : `${text}Z`);
}

// The current instant on the stored-time scale.
export function wall_clock_now_ms(now: Date = new Date()): number {
  return now.getTime() - now.getTimezoneOffset() * 60_000;
}

const datePattern = /^(\d{4})-(\d{2})-(\d{2})$/;

// Midnight of a "YYYY-MM-DD" text on the stored-time scale, computed from
// the text alone so the local zone never shifts a date. NaN for other texts.
export function date_start_ms(date: string): number {
  const match = datePattern.exec(date);
  if (!match) return Number.NaN;
  return Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
}

export function date_text_of_ms(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

// The date `days` after a "YYYY-MM-DD" text; null when the text is no date.
export function add_days(date: string, days: number): string | null {
  const start = date_start_ms(date);
  if (Number.isNaN(start)) return null;
  const shifted = start + days * 86_400_000;
  return Number.isFinite(shifted) && !Number.isNaN(new Date(shifted).getTime()) ? date_text_of_ms(shifted) : null;
}

// Minute of the day from the "HH:MM" at characters 12 to 16.
export function minute_of_day(timestamp: string): number {
  return Number(timestamp.slice(11, 13)) * 60 + Number(timestamp.slice(14, 16));
}

// Rounds the time of day to a multiple of `rounding` minutes, halves upward;
// the separator written is always a blank and the seconds are kept after ":".
export function round_punch_time(timestamp: string, rounding: number): string {
  if (!(rounding > 0)) return timestamp;
  const piece = (text: string) => {
    const value = Number(text);
    return Number.isFinite(value) ? value : 0;
  };
  const [hours = '', minutes = ''] = timestamp.slice(11, 16).split(':');
  const rounded = Math.round((piece(hours) * 60 + piece(minutes)) / rounding) * rounding;
  const dayChange = Math.floor(rounded / 1440);
  const ofDay = rounded - dayChange * 1440;
  const ownDate = timestamp.slice(0, 10);
  const date = dayChange > 0 ? (add_days(ownDate, dayChange) ?? ownDate) : ownDate;
  const clock = `${String(Math.floor(ofDay / 60)).padStart(2, '0')}:${String(ofDay % 60).padStart(2, '0')}`;
  return `${date} ${clock}:${timestamp.slice(17)}`;
}
