// Dates and times of day as the interface shows them. One fixed locale for
// every language: day before month and Latin digits, also on Arabic screens.
import { current_language } from './language.svelte';

const fixed_locale = 'en-GB-u-nu-latn';

export function date_locale(_language?: string): string {
  return fixed_locale;
}

export type TimeFormat = '12h' | '24h';

// The workspace settings own the time format; until they are loaded (and in
// tests) the 12-hour form applies.
let time_format_source: () => string | undefined = () => undefined;

export function set_time_format_source(source: () => string | undefined): void {
  time_format_source = source;
}

// The form times are shown in: the workspace's, or the one given; anything
// but "24h" is the 12-hour form.
export function shown_time_format(format: string | undefined = time_format_source()): TimeFormat {
  return format === '24h' ? '24h' : '12h';
}

const calendar_date = /^(\d{4})-(\d{2})-(\d{2})$/;

export function parse_date_text(input: Date | string | null | undefined): Date | null {
  if (input instanceof Date) return Number.isNaN(input.getTime()) ? null : input;
  if (typeof input !== 'string') return null;
  const text = input.trim();
  if (text === '') return null;
  const match = calendar_date.exec(text);
  if (match) {
    // Noon keeps the calendar day whatever the zone's offset.
    const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12, 0, 0, 0);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

const pad = (value: number) => String(value).padStart(2, '0');

// The local calendar date of a moment as stored and sent: "YYYY-MM-DD".
export function calendar_date_text(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The fixed locale's short date, "DD/MM/YYYY", written out from the date's
// local fields: a screen shows thousands of dates, and a shared formatter
// would keep the time zone it was made in. Years before the first are left to
// the formatter, which writes them with their era.
export function format_date_text(input: Date | string | null | undefined): string {
  const date = parse_date_text(input);
  if (date === null) return String(input);
  const year = date.getFullYear();
  if (year < 1) return new Intl.DateTimeFormat(fixed_locale, { day: '2-digit', month: '2-digit', year: 'numeric' }).format(date);
  return `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${year}`;
}

// A date written as the interface shows it, "DD/MM/YYYY" (one-digit day and
// month allowed), or as stored, "YYYY-MM-DD": the stored form, or null for
// any other text or a day the month does not have.
const shown_date = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/;

export function read_shown_date(text: string): string | null {
  const trimmed = text.trim();
  const shown = shown_date.exec(trimmed);
  const stored = calendar_date.exec(trimmed);
  const [year, month, day] = shown ? [shown[3], shown[2], shown[1]] : stored ? [stored[1], stored[2], stored[3]] : [];
  if (year === undefined || month === undefined || day === undefined) return null;
  const date = new Date(Number(year), Number(month) - 1, Number(day), 12);
  if (date.getFullYear() !== Number(year) || date.getMonth() !== Number(month) - 1 || date.getDate() !== Number(day)) return null;
  return `${year}-${pad(Number(month))}-${pad(Number(day))}`;
}

const time_of_day = /(\d{2}):(\d{2})/;

export function time_text(input: string | null | undefined, format: string | undefined = time_format_source()): string {
  if (input === null || input === undefined || input === '') return '';
  const match = time_of_day.exec(input);
  if (!match) return input;
  if (format === '24h') return `${match[1]}:${match[2]}`;
  const hours = Number(match[1]);
  const hour = hours % 12 === 0 ? 12 : hours % 12;
  return `${hour}:${match[2]} ${day_period_text(hours >= 12 ? 'PM' : 'AM')}`;
}

// The 12-hour form's period in the interface language, the words the
// platform's Arabic time formatting writes ("ص" and "م").
export function day_period_text(period: 'AM' | 'PM'): string {
  if (current_language() !== 'ar') return period;
  return period === 'PM' ? 'م' : 'ص';
}

const timestamp = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2})(?::\d{2})?/;

export function date_time_text(input: string | null | undefined, format: string | undefined = time_format_source()): string {
  if (input === null || input === undefined || input === '') return '';
  const match = timestamp.exec(input);
  if (!match) return input;
  return `${format_date_text(match[1])} ${time_text(match[2], format)}`;
}
