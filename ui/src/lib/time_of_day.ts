// Times of day typed by the administrator, read into "HH:MM". Two readers
// share the rules: the time field, whose 12-hour form always carries its
// period, and the manual-session form, where a 24-hour text is taken in
// 12-hour mode too.
import type { TimeFormat } from './i18n/dates';

// Arabic-Indic (U+0660–U+0669) and Extended Arabic-Indic (U+06F0–U+06F9) digits.
export function ascii_digits(text: string): string {
  return text.replace(/[\u0660-\u0669\u06F0-\u06F9]/g, (digit) => {
    const code = digit.charCodeAt(0);
    return String(code >= 0x06f0 ? code - 0x06f0 : code - 0x0660);
  });
}

const twenty_four_hour = /^(\d{1,2}):([0-5]\d)$/;
const twelve_hour = /^(\d{1,2}):([0-5]\d)\s*(am|pm|ص|م)$/i;

function written(hour: number, minute: string): string {
  return `${String(hour).padStart(2, '0')}:${minute}`;
}

function read_24h(text: string): string | null {
  const match = twenty_four_hour.exec(text);
  if (!match) return null;
  const hour = Number(match[1]);
  return hour <= 23 ? written(hour, match[2]) : null;
}

function read_12h(text: string): string | null {
  const match = twelve_hour.exec(text);
  if (!match) return null;
  const hour = Number(match[1]);
  if (hour < 1 || hour > 12) return null;
  const afternoon = match[3].toLowerCase() === 'pm' || match[3] === 'م';
  return written((hour % 12) + (afternoon ? 12 : 0), match[2]);
}

// The time field: in 12-hour format the period is part of the text.
export function parse_time_of_day(text: string, format: TimeFormat): string | null {
  const clean = ascii_digits(String(text ?? '')).trim();
  return format === '12h' ? read_12h(clean) : read_24h(clean);
}

// The typed form: in 12-hour mode a text without a period reads as 24-hour.
export function parse_typed_time(text: string, mode: TimeFormat): string | null {
  const clean = ascii_digits(String(text ?? '')).trim();
  if (mode === '24h') return read_24h(clean);
  return read_12h(clean) ?? read_24h(clean);
}
