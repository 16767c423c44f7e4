// What the date picker decides without a page: reading its value text, its
// bounds and error line, when it tells the page about a new value, which month
// the calendar opens on, and how the keyboard reads in right-to-left layout.
import { CalendarDate, type DateValue } from '@internationalized/date';
import { date_locale, format_date_text, translate } from '../../i18n';

export type StartView = 'day' | 'month' | 'year';

export type DateBounds = { min?: CalendarDate; max?: CalendarDate };

const value_pattern = /^(\d{4})-(\d{2})-(\d{2})$/;

// Strict on purpose: the shared date reader rolls 2024-02-30 over into March,
// which would quietly select a day nobody typed.
export function parse_value_text(text: string | null | undefined): CalendarDate | undefined {
  if (typeof text !== 'string') return undefined;
  const match = value_pattern.exec(text);
  if (!match) return undefined;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (year < 1 || month < 1 || month > 12 || day < 1) return undefined;
  const first = new CalendarDate(year, month, 1);
  if (day > first.calendar.getDaysInMonth(first)) return undefined;
  return new CalendarDate(year, month, day);
}

export function value_text(date: DateValue): string {
  const year = String(date.year).padStart(4, '0');
  const month = String(date.month).padStart(2, '0');
  const day = String(date.day).padStart(2, '0');
  return `${year}-${month}-${day}`;
}

export function calendar_date(date: DateValue): CalendarDate {
  return new CalendarDate(date.year, date.month, date.day);
}

// A bound that is not a date is no bound: a range's other end may still be empty.
export function read_bounds(min_text: string | undefined, max_text: string | undefined): DateBounds {
  return { min: parse_value_text(min_text), max: parse_value_text(max_text) };
}

export function bound_broken(date: DateValue, bounds: DateBounds): 'before_min' | 'after_max' | undefined {
  if (bounds.min && date.compare(bounds.min) < 0) return 'before_min';
  if (bounds.max && date.compare(bounds.max) > 0) return 'after_max';
  return undefined;
}

export function within_bounds(date: DateValue, bounds: DateBounds): boolean {
  return bound_broken(date, bounds) === undefined;
}

export function error_text(
  selected: DateValue | undefined,
  min_text: string | undefined,
  max_text: string | undefined,
): string {
  if (!selected) return '';
  const broken = bound_broken(selected, read_bounds(min_text, max_text));
  if (broken === 'before_min') return translate('date_picker.before_min', { date: format_date_text(min_text) });
  if (broken === 'after_max') return translate('date_picker.after_max', { date: format_date_text(max_text) });
  return '';
}

// The picker's memory between renders: the date it shows and the text it last
// wrote or read, so its own writes coming back do not reset what it shows.
export type PickerMemory = { selected: CalendarDate | undefined; last_text: string | null };

export const fresh_memory: PickerMemory = { selected: undefined, last_text: null };

export function read_value(memory: PickerMemory, value: string): PickerMemory {
  if (value === memory.last_text) return memory;
  return { selected: parse_value_text(value), last_text: value };
}

export type Choice = { memory: PickerMemory; emit: string | undefined };

// A date outside the bounds stays on screen (with its error line) but the page
// gets the empty text, so a range's start can never pass its end.
export function choose_date(date: DateValue | undefined, value: string, bounds: DateBounds): Choice {
  const selected = date ? calendar_date(date) : undefined;
  const text = selected && within_bounds(selected, bounds) ? value_text(selected) : '';
  return { memory: { selected, last_text: text }, emit: text === value ? undefined : text };
}

export function bounds_emit(selected: DateValue | undefined, value: string, bounds: DateBounds): string | undefined {
  if (!selected || value === '' || within_bounds(selected, bounds)) return undefined;
  return '';
}

// The day the calendar opens on; its month is the month shown.
export function opening_date(selected: CalendarDate | undefined, today: CalendarDate, bounds: DateBounds): CalendarDate {
  let date = selected ?? today;
  if (bounds.min && date.compare(bounds.min) < 0) date = bounds.min;
  if (bounds.max && date.compare(bounds.max) > 0) date = bounds.max;
  return date;
}

// In the calendar's numbering: 0 Sunday, 1 Monday, … 6 Saturday.
export function week_start(language: string): 1 | 6 {
  return language === 'ar' ? 6 : 1;
}

export function quick_choice_disabled(date: CalendarDate, bounds: DateBounds, disabled: boolean): boolean {
  return disabled || !within_bounds(date, bounds);
}

// The grid's arrow keys speak of days, not of sides: in right-to-left layout the
// next day sits to the left.
export function day_arrow_key(key: string, direction: 'ltr' | 'rtl'): string {
  if (direction !== 'rtl') return key;
  if (key === 'ArrowLeft') return 'ArrowRight';
  if (key === 'ArrowRight') return 'ArrowLeft';
  return key;
}

// One formatter per locale: every picker holding a date announces it when drawn.
// It reads the moment in UTC, so it keeps no zone of the time it was made.
const full_date_formats = new Map<string, Intl.DateTimeFormat>();

function full_date_format(locale: string): Intl.DateTimeFormat {
  let format = full_date_formats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
    full_date_formats.set(locale, format);
  }
  return format;
}

export function full_date_text(date: DateValue): string {
  // Set field by field: Date.UTC would read years below 100 as 19xx.
  const moment = new Date(0);
  moment.setUTCFullYear(date.year, date.month - 1, date.day);
  moment.setUTCHours(12);
  return full_date_format(date_locale()).format(moment);
}

export function selected_announcement(selected: DateValue | undefined, bounds: DateBounds): string {
  if (!selected || !within_bounds(selected, bounds)) return '';
  return translate('date_picker.selected', { date: full_date_text(selected) });
}
