import { describe, expect, it } from 'vitest';
import type { Row } from '../../lib/statements';
import {
  form_from_employee,
  form_refusal,
  hire_date_error,
  hire_date_shown,
  new_employee_form,
  privilege_of,
  record_from_form,
  type EmployeeForm,
} from './employee_form';
import {
  active_filter_count,
  department_options,
  filter_employees,
  next_sort,
  no_filters,
  sort_arrow,
  sort_employees,
} from './register_list';
import { relative_update_text, update_tooltip_text } from './relative_time';
import {
  expected_leave_time,
  hours_to_minutes,
  normalize_schedule_days,
  schedule_day_order,
  schedule_days_summary,
  toggle_day,
} from './schedule';

const keyed = (key: string, values?: Record<string, unknown>) => (values ? `${key}:${values.count}` : key);

describe('relative_update_text', () => {
  const now = new Date(Date.UTC(2026, 2, 31, 12, 0, 0));
  it.each([
    ['missing', null, 'users.updated_never'],
    ['empty', '', 'users.updated_never'],
    ['unreadable', 'yesterday-ish', 'yesterday-ish'],
    ['59 s ago', '2026-03-31 11:59:01', 'users.updated_just_now'],
    ['60 s ago', '2026-03-31 11:59:00', 'users.updated_minutes_ago:1'],
    ['59 min ago', '2026-03-31 11:01:00', 'users.updated_minutes_ago:59'],
    ['23 h ago', '2026-03-30 12:00:01', 'users.updated_hours_ago:23'],
    ['29 d ago', '2026-03-02 12:00:00', 'users.updated_days_ago:29'],
    ['with a T', '2026-03-31T11:00:00', 'users.updated_hours_ago:1'],
  ])('%s', (_name, stamp, expected) => {
    expect(relative_update_text(stamp, now, keyed)).toBe(expected);
  });

  it.each([
    ['30 d ago', '2026-03-01 12:00:00'],
    ['in the future', '2026-04-02 08:00:00'],
  ])('%s shows the local date', (_name, stamp) => {
    const local = new Date(`${stamp.replace(' ', 'T')}Z`);
    const expected = new Intl.DateTimeFormat('en-GB-u-nu-latn', { day: '2-digit', month: '2-digit', year: 'numeric' }).format(local);
    expect(relative_update_text(stamp, now, keyed)).toBe(expected);
  });

  it('gives the full local date and time as tooltip in either clock form', () => {
    const stamp = '2026-03-31 18:30:00';
    const local = new Date('2026-03-31T18:30:00Z');
    const hh = String(local.getHours()).padStart(2, '0');
    const mm = String(local.getMinutes()).padStart(2, '0');
    expect(update_tooltip_text(stamp, '24h')).toMatch(new RegExp(` ${hh}:${mm}$`));
    expect(update_tooltip_text(stamp, '12h')).toMatch(/ \d{1,2}:\d{2} (AM|PM)$/);
  });
});

describe('normalize_schedule_days', () => {
  it.each([
    [undefined, 127],
    [null, 127],
    [NaN, 127],
    [Infinity, 127],
    ['abc', 127],
    [255, 127],
    [3.7, 3],
    [0, 0],
    [31, 31],
    ['96', 96],
  ])('%s → %i', (mask, expected) => {
    expect(normalize_schedule_days(mask)).toBe(expected);
  });
});

describe('expected_leave_time', () => {
  it.each([
    ['22:00', 8, '06:00'],
    ['23:59', 0.25, '00:14'],
    ['09:00', 8.5, '17:30'],
    ['9:00', 8, '17:00'],
    ['10:00', 24, '10:00'],
    ['10:00', 1 / 120, '10:01'],
    ['10:00', -3, '10:00'],
    ['25:99', 8, null],
    ['12:60', 8, null],
    ['noon', 8, null],
    ['10:00', '', null],
    ['10:00', NaN, null],
  ])('%s + %s h → %s', (arrival, hours, expected) => {
    expect(expected_leave_time(arrival, hours)).toBe(expected);
  });
});

describe('hours to stored minutes', () => {
  it.each([
    [0.25, 15],
    [24, 1440],
    [7.99, 479],
    [1 / 120, 1],
  ])('%s h → %i min', (hours, minutes) => {
    expect(hours_to_minutes(hours)).toBe(minutes);
  });
});

describe('the day buttons and summary', () => {
  it('stand Monday first, or Saturday first right to left', () => {
    expect(schedule_day_order('ltr')).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(schedule_day_order('rtl')).toEqual([5, 6, 0, 1, 2, 3, 4]);
  });

  it('toggle one bit each', () => {
    expect(toggle_day(127, 6)).toBe(63);
    expect(toggle_day(0, 0)).toBe(1);
  });

  it.each([
    [127, 'ltr', { key: 'users.schedule.every_day' }],
    [0, 'rtl', { key: 'users.schedule.no_days' }],
    [0b1100101, 'ltr', { keys: ['users.days.mon', 'users.days.wed', 'users.days.sat', 'users.days.sun'] }],
    // Right to left the summary keeps the buttons' Saturday-first order.
    [0b1100101, 'rtl', { keys: ['users.days.sat', 'users.days.sun', 'users.days.mon', 'users.days.wed'] }],
  ] as const)('summary of %i, %s', (mask, direction, expected) => {
    expect(schedule_days_summary(mask, direction)).toEqual(expected);
  });
});

const scheduled = (changes: Partial<EmployeeForm>): EmployeeForm => ({
  ...new_employee_form(),
  user_id: '7',
  name: 'Mona',
  schedule_enabled: true,
  expected_start_time: '09:00',
  expected_hours: 8,
  ...changes,
});

describe('saving a form', () => {
  it.each([
    ['empty number', { user_id: '  ' }, 'users.required'],
    ['empty name', { name: ' ' }, 'users.required'],
    ['arrival 25:99', { expected_start_time: '25:99' }, 'users.schedule_required'],
    ['arrival 9:00', { expected_start_time: '9:00' }, 'users.schedule_required'],
    ['arrival 23:60', { expected_start_time: '23:60' }, 'users.schedule_required'],
    ['no hours', { expected_hours: '' as const }, 'users.schedule_required'],
    ['0.2 hours', { expected_hours: 0.2 }, 'users.schedule_required'],
    ['24.5 hours', { expected_hours: 24.5 }, 'users.schedule_required'],
    ['no day', { expected_schedule_days: 0 }, 'users.schedule_required'],
    ['0.25 hours', { expected_hours: 0.25 }, null],
    ['24 hours', { expected_hours: 24 }, null],
    ['23:59', { expected_start_time: '23:59' }, null],
    ['schedule off with a bad arrival', { schedule_enabled: false, expected_start_time: '25:99' }, null],
    ['a day-first hire date', { hire_date: '10/06/2025' }, 'users.hire_date_invalid'],
    ['a hire date that is no day', { hire_date: '2025-06-31' }, 'users.hire_date_invalid'],
    ['a hire date', { hire_date: '2025-06-10' }, null],
  ])('%s', (_name, changes, refusal) => {
    expect(form_refusal(scheduled(changes))).toBe(refusal);
  });

  it.each([
    ['user', false, 0],
    ['admin', false, 14],
    ['admin', true, 15],
    ['user', true, 1],
  ] as const)('privilege of %s, disabled %s → %i', (role, disabled, privilege) => {
    expect(privilege_of(role, disabled)).toBe(privilege);
  });

  it('stores privilege 6 opened and saved as admin as 14', () => {
    const form = form_from_employee({ user_id: '3', name: 'Terminal admin', privilege: 6 });
    expect(form.role).toBe('admin');
    expect(record_from_form(form).privilege).toBe(14);
  });

  it('writes the schedule as typed when on, and 10:00, NULL, 127 when off', () => {
    const on = record_from_form(scheduled({ expected_hours: 0.25, expected_schedule_days: 255 }));
    expect(on).toMatchObject({ expected_schedule_enabled: 1, expected_start_time: '09:00', expected_work_minutes: 15, expected_schedule_days: 127 });
    expect(record_from_form(scheduled({ expected_hours: 24 })).expected_work_minutes).toBe(1440);
    const off = record_from_form(scheduled({ schedule_enabled: false, expected_schedule_days: 3 }));
    expect(off).toMatchObject({ expected_schedule_enabled: 0, expected_start_time: '10:00', expected_work_minutes: null, expected_schedule_days: 127 });
  });

  it('trims the number and name, reads the card, empties a missing hire date', () => {
    const record = record_from_form({ ...new_employee_form(), user_id: ' 12 ', name: ' Ali ', card: 'x', hire_date: '' });
    expect(record).toMatchObject({ user_id: '12', name: 'Ali', card: 0, hire_date: null, privilege: 0 });
    expect(record_from_form({ ...new_employee_form(), card: '4411' }).card).toBe(4411);
  });

  it.each([
    ['2025-06-10', '2025-06-10', '2025-06-10'],
    ['2025-6-10', '2025-06-10', '2025-06-10'],
    ['2025-06-10 00:00:00', '2025-06-10', '2025-06-10'],
    ['2025-06-10T08:00:00', '2025-06-10', '2025-06-10'],
    [null, '', null],
    ['', '', null],
  ])('opens a stored hire date %j as %j and saves it as %j', (stored, shown, saved) => {
    const form = form_from_employee({ user_id: '1', name: 'Nadia', hire_date: stored });
    expect(form.hire_date).toBe(shown);
    expect(form_refusal(form)).toBeNull();
    expect(record_from_form(form).hire_date).toBe(saved);
  });

  it('keeps a stored hire date that does not read, for the form to refuse', () => {
    const form = form_from_employee({ user_id: '1', name: 'Nadia', hire_date: ' 10/06/2025 ' });
    expect(form.hire_date).toBe('10/06/2025');
    expect(form_refusal(form)).toBe('users.hire_date_invalid');
    expect(hire_date_error(form)).toBe('\u201c10/06/2025\u201d is not a date \u2014 choose the hire date again or clear it');
    expect(hire_date_error({ ...form, hire_date: '2025-06-10' })).toBe('');
  });

  it.each([
    ['2025-6-10', '10/06/2025'],
    ['2025-06-10T08:00:00', '10/06/2025'],
    ['10/06/2025', '10/06/2025 (not a date)'],
    [null, ''],
  ])('shows a stored hire date %j in the profile as %j', (stored, shown) => {
    expect(hire_date_shown(stored)).toBe(shown);
  });

  it('fills the form from a stored employee', () => {
    const form = form_from_employee({
      user_id: 5,
      name: 'Sara',
      privilege: 1,
      card: 9,
      email: null,
      expected_schedule_enabled: 1,
      expected_work_minutes: 450,
      expected_start_time: '',
      expected_schedule_days: 300,
    } as Row);
    expect(form).toMatchObject({ user_id: '5', role: 'user', disabled: true, card: '9', email: '', expected_hours: 7.5, expected_start_time: '10:00', expected_schedule_days: 44 });
    expect(form_from_employee({ expected_schedule_enabled: 0, expected_work_minutes: 480 }).expected_hours).toBe('');
  });
});

const rows: Row[] = [
  { uid: 1, user_id: '10', name: 'bassem', privilege: 0, department: 'Kitchen', updated_at: '2026-01-02 00:00:00' },
  { uid: 2, user_id: '2', name: 'Amal', privilege: 14, department: '', updated_at: '2026-01-01 00:00:00' },
  { uid: 3, user_id: '33', name: 'Carim', privilege: 1, department: 'Bar', updated_at: '2026-01-02 00:00:00' },
  { uid: 4, user_id: '4', name: 'amal', privilege: 15, department: 'Kitchen', updated_at: '2026-01-03 00:00:00' },
];
const uids = (list: Row[]) => list.map((row) => row.uid);

describe('filters', () => {
  it('offer the distinct non-empty departments, sorted', () => {
    expect(department_options(rows)).toEqual(['Bar', 'Kitchen']);
  });

  it.each([
    ['no filter', '', {}, [1, 2, 3, 4]],
    ['search by name, any case, trimmed', '  AMAL ', {}, [2, 4]],
    ['search by number', '3', {}, [3]],
    ['admins', '', { role: 'admin' }, [2, 4]],
    ['users', '', { role: 'user' }, [1, 3]],
    ['active', '', { status: 'active' }, [1, 2]],
    ['disabled', '', { status: 'disabled' }, [3, 4]],
    ['department', '', { department: 'Kitchen' }, [1, 4]],
    ['together', 'amal', { role: 'admin', status: 'disabled' }, [4]],
  ] as const)('%s', (_name, search, changes, expected) => {
    expect(uids(filter_employees(rows, search, { ...no_filters, ...changes }))).toEqual(expected);
  });

  it('count each filter not "all" and the show-deleted switch', () => {
    expect(active_filter_count(no_filters)).toBe(0);
    expect(active_filter_count({ role: 'admin', status: 'disabled', department: 'Bar', show_deleted: true })).toBe(4);
    expect(active_filter_count({ ...no_filters, show_deleted: true })).toBe(1);
  });
});

describe('sorting', () => {
  it.each([
    ['name', 'asc', [2, 4, 1, 3]],
    ['name', 'desc', [3, 1, 2, 4]],
    ['user_id', 'asc', [1, 2, 3, 4]],
    ['role', 'asc', [1, 3, 2, 4]],
    ['role', 'desc', [4, 2, 3, 1]],
    ['department', 'asc', [2, 3, 1, 4]],
    ['updated', 'desc', [4, 1, 3, 2]],
  ] as const)('by %s %s keeps equal keys in loaded order', (key, direction, expected) => {
    expect(uids(sort_employees(rows, key, direction))).toEqual(expected);
  });

  it('flips the sorted column and starts another ascending', () => {
    expect(next_sort({ key: 'name', direction: 'asc' }, 'name')).toEqual({ key: 'name', direction: 'desc' });
    expect(next_sort({ key: 'name', direction: 'desc' }, 'role')).toEqual({ key: 'role', direction: 'asc' });
  });

  it('swaps the arrows right to left', () => {
    expect([sort_arrow('asc', 'ltr'), sort_arrow('desc', 'ltr'), sort_arrow('asc', 'rtl'), sort_arrow('desc', 'rtl')]).toEqual(['▲', '▼', '▼', '▲']);
  });
});
