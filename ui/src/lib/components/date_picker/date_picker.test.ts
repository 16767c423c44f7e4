import { afterEach, describe, expect, it } from 'vitest';
import { CalendarDate } from '@internationalized/date';
import { set_language } from '../../i18n';
import { formatters_made } from '../testing/formatters_made';
import {
  bounds_emit,
  choose_date,
  day_arrow_key,
  error_text,
  fresh_memory,
  full_date_text,
  opening_date,
  parse_value_text,
  quick_choice_disabled,
  read_bounds,
  read_value,
  selected_announcement,
  value_text,
  week_start,
} from './date_picker';

const day = (text: string) => {
  const date = parse_value_text(text);
  if (!date) throw new Error(`not a date: ${text}`);
  return date;
};

afterEach(() => set_language('en'));

describe('parse_value_text', () => {
  it.each([
    ['2024-03-15', '2024-03-15'],
    ['2024-02-29', '2024-02-29'],
    ['0999-12-31', '0999-12-31'],
    ['2024-02-30', undefined],
    ['2023-02-29', undefined],
    ['2024-04-31', undefined],
    ['2024-13-01', undefined],
    ['2024-00-10', undefined],
    ['2024-03-00', undefined],
    ['0000-01-01', undefined],
    ['abc', undefined],
    ['', undefined],
    ['2024-3-5', undefined],
    [' 2024-03-15', undefined],
    ['2024-03-15T10:00', undefined],
    ['15/03/2024', undefined],
  ])('%j reads as %j', (text, expected) => {
    const date = parse_value_text(text);
    expect(date === undefined ? undefined : value_text(date)).toBe(expected);
  });

  it('takes no non-text', () => {
    expect(parse_value_text(undefined)).toBeUndefined();
    expect(parse_value_text(null)).toBeUndefined();
  });
});

describe('error_text', () => {
  it.each([
    ['2024-03-15', undefined, '2024-03-10', 'Choose a date on or before 10/03/2024.'],
    ['2024-03-05', '2024-03-10', undefined, 'Choose a date on or after 10/03/2024.'],
    ['2024-03-10', '2024-03-10', '2024-03-10', ''],
    ['2024-03-15', 'abc', '2024-02-30', ''],
    [undefined, '2024-03-10', '2024-03-01', ''],
  ])('%s within [%s, %s] → %j', (selected, min, max, expected) => {
    expect(error_text(selected ? day(selected) : undefined, min, max)).toBe(expected);
  });

  it('speaks the interface language with the date still day first in Latin digits', () => {
    set_language('ar');
    expect(error_text(day('2024-03-15'), undefined, '2024-03-10')).toBe('اختر تاريخًا في 10/03/2024 أو قبله.');
  });
});

describe('value memory', () => {
  it('follows a value the picker did not write', () => {
    const memory = read_value(fresh_memory, '2024-03-15');
    expect(memory.selected?.toString()).toBe('2024-03-15');
    expect(read_value(memory, 'abc').selected).toBeUndefined();
  });

  it('ignores its own write coming back, keeping a date shown outside the bounds', () => {
    const bounds = read_bounds(undefined, '2024-03-10');
    const choice = choose_date(day('2024-03-15'), '2024-03-01', bounds);
    expect(choice.emit).toBe('');
    expect(read_value(choice.memory, '')).toBe(choice.memory);
    expect(choice.memory.selected?.toString()).toBe('2024-03-15');
  });

  it('follows the page again when it writes a text it wrote before', () => {
    let memory = choose_date(day('2024-03-05'), '', {}).memory;
    memory = read_value(memory, '');
    expect(memory.selected).toBeUndefined();
    memory = read_value(memory, '2024-03-05');
    expect(memory.selected?.toString()).toBe('2024-03-05');
  });
});

describe('choose_date', () => {
  const bounds = read_bounds('2024-03-01', '2024-03-10');
  it.each([
    ['2024-03-05', '', '2024-03-05'],
    ['2024-03-05', '2024-03-05', undefined],
    ['2024-03-01', '2024-03-05', '2024-03-01'],
    ['2024-03-10', '', '2024-03-10'],
    ['2024-03-11', '2024-03-05', ''],
    ['2024-02-29', '2024-03-05', ''],
    ['2024-03-11', '', undefined],
    [undefined, '2024-03-05', ''],
    [undefined, '', undefined],
  ])('choosing %s while the value is %j emits %j', (date, value, emitted) => {
    expect(choose_date(date ? day(date) : undefined, value, bounds).emit).toBe(emitted);
  });
});

describe('bounds_emit', () => {
  it.each([
    ['2024-03-15', '2024-03-15', '2024-03-01', '2024-03-10', ''],
    ['2024-03-15', '', '2024-03-01', '2024-03-10', undefined],
    ['2024-03-05', '2024-03-05', '2024-03-01', '2024-03-10', undefined],
    ['2024-02-05', '2024-02-05', '2024-03-01', undefined, ''],
    [undefined, 'abc', '2024-03-01', '2024-03-10', undefined],
    ['2024-03-15', '2024-03-15', '', undefined, undefined],
  ])('shown %s, value %j, bounds [%s, %s] → %j', (selected, value, min, max, expected) => {
    expect(bounds_emit(selected ? day(selected) : undefined, value, read_bounds(min, max))).toBe(expected);
  });
});

describe('opening_date', () => {
  const today = day('2024-06-15');
  it.each([
    [undefined, undefined, undefined, '2024-06-15'],
    ['2023-01-20', undefined, undefined, '2023-01-20'],
    [undefined, '2024-09-01', undefined, '2024-09-01'],
    [undefined, undefined, '2024-02-10', '2024-02-10'],
    ['2024-03-15', undefined, '2024-03-10', '2024-03-10'],
    ['2024-03-15', '2024-04-02', '2024-05-01', '2024-04-02'],
    ['2024-04-20', '2024-04-02', '2024-05-01', '2024-04-20'],
  ])('shown %s, bounds [%s, %s] → %s', (selected, min, max, expected) => {
    const date = opening_date(selected ? day(selected) : undefined, today, read_bounds(min, max));
    expect(date.toString()).toBe(expected);
  });
});

describe('week and keys', () => {
  it.each([
    ['ar', 6],
    ['en', 1],
    ['fr', 1],
  ])('weeks in %s start on day %i', (language, first) => {
    expect(week_start(language)).toBe(first);
  });

  it.each([
    ['ArrowLeft', 'rtl', 'ArrowRight'],
    ['ArrowRight', 'rtl', 'ArrowLeft'],
    ['ArrowUp', 'rtl', 'ArrowUp'],
    ['Enter', 'rtl', 'Enter'],
    ['ArrowLeft', 'ltr', 'ArrowLeft'],
    ['ArrowRight', 'ltr', 'ArrowRight'],
  ] as const)('%s in %s acts as %s', (key, direction, expected) => {
    expect(day_arrow_key(key, direction)).toBe(expected);
  });
});

describe('quick_choice_disabled', () => {
  it.each([
    ['2024-03-10', undefined, '2024-03-10', false, false],
    ['2024-03-11', undefined, '2024-03-10', false, true],
    ['2024-03-10', '2024-03-11', undefined, false, true],
    ['2024-03-10', undefined, undefined, true, true],
    ['2024-03-10', undefined, undefined, false, false],
  ])('%s within [%s, %s], picker disabled %s → %s', (date, min, max, disabled, expected) => {
    expect(quick_choice_disabled(day(date), read_bounds(min, max), disabled)).toBe(expected);
  });
});

describe('announcement', () => {
  it('names the weekday, day, month and year in English also on Arabic screens', () => {
    set_language('ar');
    const text = full_date_text(new CalendarDate(2024, 3, 15));
    expect(text).toMatch(/Friday/);
    expect(text).toMatch(/15/);
    expect(text).toMatch(/March/);
    expect(text).toMatch(/2024/);
  });

  // Every picker with a date announces it when drawn: a page of pickers must
  // not pay for a formatter each.
  it('makes at most one formatter for many dates, in either language', () => {
    const texts: string[] = [];
    const made = formatters_made('DateTimeFormat', () => {
      for (const language of ['en', 'ar']) {
        set_language(language);
        for (let day = 1; day <= 28; day += 1) texts.push(full_date_text(new CalendarDate(2024, 2, day)));
      }
    });
    expect(made).toBeLessThanOrEqual(1);
    expect(texts[0]).toMatch(/^Thursday.*1.*February.*2024$/);
    expect(texts[28 + 27]).toMatch(/^Wednesday.*28.*February.*2024$/);
  });

  it('is silent without a valid date', () => {
    expect(selected_announcement(undefined, {})).toBe('');
    expect(selected_announcement(day('2024-03-15'), read_bounds(undefined, '2024-03-10'))).toBe('');
    expect(selected_announcement(day('2024-03-15'), {})).toMatch(/^Selected date: Friday.*15.*March.*2024$/);
  });
});
