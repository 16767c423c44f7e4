// Stored punch times are the terminal's local wall-clock time. The interface
// reads them as UTC instants so that they compare directly with each other,
// and puts "now" on the same scale by adding the local zone's offset.

// The pairing's reader: the first blank becomes "T" and "Z" is always added;
// nothing is trimmed. NaN when the text does not read.
export function pairing_instant_ms(timestamp: string): number {
  return Date.parse(`${timestamp.replace(' ', 'T')}Z`);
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
