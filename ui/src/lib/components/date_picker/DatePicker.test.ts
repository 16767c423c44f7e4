// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { tick } from 'svelte';
import { set_language } from '../../i18n';
import DatePicker from './DatePicker.svelte';
import DatePickerRange from './DatePickerRange.fixture.svelte';
import { install_browser_stubs } from '../testing';

beforeAll(install_browser_stubs);

afterEach(() => {
  set_language('en');
  vi.useRealTimers();
});

const field = (name = 'Choose a date') => screen.getByRole('group', { name });

// The three editable parts as the field shows them, "" for an empty part.
function field_parts(group: HTMLElement): string[] {
  return within(group)
    .getAllByRole('spinbutton')
    .map((segment) => (segment.getAttribute('aria-valuetext') === 'Empty' ? '' : (segment.textContent ?? '')));
}

const calendar = () => screen.queryByRole('application');

// The popover leaves the page only after its closing transition; the trigger
// tells at once.
const calendar_open = (group = field()) =>
  within(group).getByRole('button', { name: /Open calendar|فتح التقويم/ }).getAttribute('aria-expanded') === 'true';

function day_cell(value: string): HTMLElement {
  const cell = document.querySelector<HTMLElement>(`[data-bits-day][data-value="${value}"]`);
  if (!cell) throw new Error(`no day ${value} in the grid`);
  return cell;
}

async function open_calendar(user: ReturnType<typeof userEvent.setup>, name = 'Open calendar', group?: HTMLElement) {
  await user.click(within(group ?? document.body).getByRole('button', { name }));
  expect(calendar()).not.toBeNull();
}

// "Today" taken at local noon is the same calendar day under every test zone.
function fix_today(year: number, month: number, day: number) {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(year, month - 1, day, 12, 0, 0));
}

describe('DatePicker value', () => {
  it('shows a valid value day first and announces it in full', () => {
    render(DatePicker, { value: '2024-03-15' });
    expect(field_parts(field())).toEqual(['15', '03', '2024']);
    expect(screen.queryByRole('alert')).toBeNull();
    const live = document.querySelector('[aria-live="polite"].sr-only');
    expect(live?.textContent).toMatch(/^Selected date: Friday.*15.*March.*2024$/);
  });

  it('carries the given id on the field', () => {
    render(DatePicker, { id: 'hired-on', value: '' });
    expect(field().id).toBe('hired-on');
  });

  it('follows the page when it sets a value, even one the picker wrote before', async () => {
    const onValueChange = vi.fn();
    const { rerender } = render(DatePicker, { value: '2024-03-15', onValueChange });
    const user = userEvent.setup();
    await open_calendar(user);
    await user.click(day_cell('2024-03-20'));
    expect(onValueChange).toHaveBeenCalledExactlyOnceWith('2024-03-20');
    await rerender({ value: '' });
    expect(field_parts(field())).toEqual(['', '', '']);
    await rerender({ value: '2024-03-20' });
    expect(field_parts(field())).toEqual(['20', '03', '2024']);
    expect(onValueChange).toHaveBeenCalledTimes(1);
  });

  it.each(['2024-02-30', 'abc'])('selects nothing for %j and shows no error', (value) => {
    const onValueChange = vi.fn();
    render(DatePicker, { value, minValue: '2024-01-01', maxValue: '2024-12-31', onValueChange });
    expect(field_parts(field())).toEqual(['', '', '']);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onValueChange).not.toHaveBeenCalled();
  });

  it.each([
    [{ maxValue: '2024-03-10' }, '2024-03-15', 'Choose a date on or before 10/03/2024.'],
    [{ minValue: '2024-03-10' }, '2024-03-05', 'Choose a date on or after 10/03/2024.'],
  ])('with %o the value %s shows the error and is emptied', async (bounds, value, message) => {
    const onValueChange = vi.fn();
    render(DatePicker, { value, ...bounds, onValueChange });
    await tick();
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe(message);
    expect(field().getAttribute('aria-describedby')).toBe(alert.id);
    expect(onValueChange).toHaveBeenCalledExactlyOnceWith('');
    // The date stays in the field, so the error keeps its reason on screen.
    expect(field_parts(field())).toEqual(value.split('-').reverse());
  });

  it('empties the value when the bounds move past the date', async () => {
    const onValueChange = vi.fn();
    const { rerender } = render(DatePicker, { value: '2024-03-05', maxValue: '2024-03-31', onValueChange });
    await tick();
    expect(onValueChange).not.toHaveBeenCalled();
    expect(field().hasAttribute('aria-describedby')).toBe(false);
    await rerender({ maxValue: '2024-03-01' });
    expect(onValueChange).toHaveBeenCalledExactlyOnceWith('');
    expect(screen.getByRole('alert').textContent).toBe('Choose a date on or before 01/03/2024.');
  });

  it('takes a date typed into the field, and empties the value for a date outside the bounds', async () => {
    const onValueChange = vi.fn();
    render(DatePicker, { value: '2024-03-05', maxValue: '2024-03-20', onValueChange });
    const user = userEvent.setup();
    const [day] = within(field()).getAllByRole('spinbutton');
    await user.click(day);
    await user.keyboard('18');
    expect(onValueChange).toHaveBeenLastCalledWith('2024-03-18');
    await user.click(day);
    await user.keyboard('25');
    expect(onValueChange).toHaveBeenLastCalledWith('');
    expect(screen.getByRole('alert').textContent).toBe('Choose a date on or before 20/03/2024.');
  });
});

// Typed as a person types a date, from the part clicked: the field holds the
// 1st of March 2024 first, or nothing.
describe('DatePicker typing', () => {
  it.each([
    ['the day, the date with separators', '2024-03-01', 0, '05/11/2026', ['05', '11', '2026']],
    ['the day, eight digits', '2024-03-01', 0, '05112026', ['05', '11', '2026']],
    ['the day, one-digit day and month', '2024-03-01', 0, '5/1/2026', ['05', '01', '2026']],
    ['the month, its own part and the year', '2024-03-01', 1, '11/2026', ['01', '11', '2026']],
    ['the year (the middle of an empty field), the date with separators', '', 2, '05/11/2026', ['05', '11', '2026']],
    ['the year, the date with separators', '2024-03-01', 2, '05/11/2026', ['05', '11', '2026']],
    ['the month, the date with separators', '2024-03-01', 1, '05/11/2026', ['05', '11', '2026']],
    ['the month, eight digits', '2024-03-01', 1, '05112026', ['05', '11', '2026']],
    ['the day, a date too long for the field', '2024-03-01', 0, '0511202677', ['05', '11', '2026']],
  ] as const)('from %s', async (_from, value, part, typed, parts) => {
    const onValueChange = vi.fn();
    render(DatePicker, { value, onValueChange });
    const user = userEvent.setup();
    await user.click(within(field()).getAllByRole('spinbutton')[part]);
    await user.keyboard(typed);
    expect(field_parts(field())).toEqual(parts);
    expect(onValueChange).toHaveBeenLastCalledWith(`${parts[2]}-${parts[1]}-${parts[0]}`);
  });
});

describe('DatePicker calendar', () => {
  it('opens from the button on the month of the value, and a chosen day becomes the value', async () => {
    const onValueChange = vi.fn();
    render(DatePicker, { value: '2024-03-15', onValueChange });
    const user = userEvent.setup();
    await open_calendar(user);
    expect(document.activeElement).toBe(day_cell('2024-03-15'));
    expect(screen.getByRole('combobox', { name: 'Month' })).toHaveProperty('value', '3');
    expect(screen.getByRole('combobox', { name: 'Year' })).toHaveProperty('value', '2024');
    await user.click(day_cell('2024-03-20'));
    expect(onValueChange).toHaveBeenCalledExactlyOnceWith('2024-03-20');
    expect(calendar_open()).toBe(false);
    expect(field_parts(field())).toEqual(['20', '03', '2024']);
  });

  it('keeps the selected day when it is chosen again', async () => {
    const onValueChange = vi.fn();
    render(DatePicker, { value: '2024-03-15', onValueChange });
    const user = userEvent.setup();
    await open_calendar(user);
    await user.click(day_cell('2024-03-15'));
    expect(onValueChange).not.toHaveBeenCalled();
    expect(field_parts(field())).toEqual(['15', '03', '2024']);
  });

  it('opens on the month of the nearest bound and refuses days outside the bounds', async () => {
    const onValueChange = vi.fn();
    render(DatePicker, { minValue: '2031-05-10', maxValue: '2031-05-20', onValueChange });
    const user = userEvent.setup();
    await open_calendar(user);
    expect(screen.getByRole('combobox', { name: 'Month' })).toHaveProperty('value', '5');
    expect(day_cell('2031-05-09').getAttribute('aria-disabled')).toBe('true');
    expect(day_cell('2031-05-21').getAttribute('aria-disabled')).toBe('true');
    await user.click(day_cell('2031-05-21'));
    expect(onValueChange).not.toHaveBeenCalled();
  });

  it.each([
    ['en', 'Mon'],
    ['ar', 'Sat'],
  ])('in %s the first column is %s, six weeks always', async (language, first) => {
    set_language(language);
    render(DatePicker, { value: '2024-02-15', ariaLabel: 'Date' });
    const user = userEvent.setup();
    await open_calendar(user, language === 'ar' ? 'فتح التقويم' : 'Open calendar');
    const head = screen.getAllByRole('columnheader');
    expect(head).toHaveLength(7);
    expect(head[0].textContent?.trim()).toMatch(new RegExp(`^${first}`));
    expect(screen.getAllByRole('row')).toHaveLength(7);
  });

  it.each([
    ['en', '{ArrowLeft}', '2024-03-14'],
    ['en', '{ArrowRight}', '2024-03-16'],
    ['ar', '{ArrowLeft}', '2024-03-16'],
    ['ar', '{ArrowRight}', '2024-03-14'],
    ['ar', '{ArrowDown}', '2024-03-22'],
  ])('in %s %s on a day moves to %s', async (language, key, expected) => {
    set_language(language);
    render(DatePicker, { value: '2024-03-15', ariaLabel: 'Date' });
    const user = userEvent.setup();
    await open_calendar(user, language === 'ar' ? 'فتح التقويم' : 'Open calendar');
    expect(document.activeElement).toBe(day_cell('2024-03-15'));
    await user.keyboard(key);
    expect(document.activeElement).toBe(day_cell(expected));
  });

  it('opens with Alt+Arrow Down without changing the date', async () => {
    const onValueChange = vi.fn();
    render(DatePicker, { value: '2024-03-15', onValueChange });
    const user = userEvent.setup();
    const [day] = within(field()).getAllByRole('spinbutton');
    await user.click(day);
    expect(calendar()).toBeNull();
    await user.keyboard('{Alt>}{ArrowDown}{/Alt}');
    expect(calendar()).not.toBeNull();
    expect(field_parts(field())).toEqual(['15', '03', '2024']);
    expect(onValueChange).not.toHaveBeenCalled();
  });

  it('opens on a click on the field outside the segments', async () => {
    render(DatePicker, {});
    const user = userEvent.setup();
    await user.click(field());
    expect(calendar()).not.toBeNull();
  });

  it.each([
    ['month', 'Month'],
    ['year', 'Year'],
  ] as const)('with start view %s the %s select takes the focus', async (startView, name) => {
    render(DatePicker, { value: '2024-03-15', startView });
    const user = userEvent.setup();
    await open_calendar(user);
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name }));
  });

  // The calendar is built at the first opening; a second opening follows a
  // value the page set meanwhile, as the first does.
  it('closes with Escape to the field and opens again on the month the page set', async () => {
    const { rerender } = render(DatePicker, { value: '2024-03-15' });
    const user = userEvent.setup();
    await open_calendar(user);
    await user.keyboard('{Escape}');
    expect(calendar_open()).toBe(false);
    expect(field().contains(document.activeElement)).toBe(true);
    await rerender({ value: '2025-07-04' });
    await open_calendar(user);
    expect(calendar_open()).toBe(true);
    expect(document.activeElement).toBe(day_cell('2025-07-04'));
    expect(screen.getByRole('combobox', { name: 'Month' })).toHaveProperty('value', '7');
  });

  it('does not open while disabled', async () => {
    render(DatePicker, { value: '2024-03-15', disabled: true });
    const user = userEvent.setup();
    await user.click(field());
    await user.click(screen.getByRole('button', { name: 'Open calendar' }));
    expect(calendar()).toBeNull();
  });
});

describe('DatePicker quick choices', () => {
  it.each([
    [{ maxValue: '2024-03-10' }, false, true],
    [{ minValue: '2024-03-11' }, true, false],
    [{ minValue: '2024-03-10', maxValue: '2024-03-11' }, false, false],
  ])('with %o Today disabled %s, Tomorrow disabled %s', async (bounds, today_off, tomorrow_off) => {
    fix_today(2024, 3, 10);
    render(DatePicker, bounds);
    const user = userEvent.setup();
    await open_calendar(user);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Today' }).disabled).toBe(today_off);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Tomorrow' }).disabled).toBe(tomorrow_off);
  });

  it.each([
    ['Today', '2024-03-10'],
    ['Tomorrow', '2024-03-11'],
  ])('%s chooses its date and closes', async (name, expected) => {
    fix_today(2024, 3, 10);
    const onValueChange = vi.fn();
    render(DatePicker, { onValueChange });
    const user = userEvent.setup();
    await open_calendar(user);
    await user.click(screen.getByRole('button', { name }));
    expect(onValueChange).toHaveBeenCalledExactlyOnceWith(expected);
    expect(calendar_open()).toBe(false);
  });

  it('Clear empties the value and closes; it is not offered with nothing to clear', async () => {
    const onValueChange = vi.fn();
    render(DatePicker, { value: '2024-03-15', onValueChange });
    const user = userEvent.setup();
    await open_calendar(user);
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(onValueChange).toHaveBeenCalledExactlyOnceWith('');
    expect(calendar_open()).toBe(false);
    expect(field_parts(field())).toEqual(['', '', '']);
    await open_calendar(user);
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
  });
});

describe('DatePicker in Arabic', () => {
  it('keeps the field left to right with Latin digits and Arabic labels', async () => {
    set_language('ar');
    render(DatePicker, { value: '2024-03-15' });
    const group = field('اختر تاريخًا');
    expect(group.getAttribute('dir')).toBe('ltr');
    expect(field_parts(group)).toEqual(['15', '03', '2024']);
    expect(within(group).getAllByRole('spinbutton').map((segment) => segment.getAttribute('aria-label'))).toEqual([
      'اليوم',
      'الشهر',
      'السنة',
    ]);
    const user = userEvent.setup();
    await open_calendar(user, 'فتح التقويم');
    expect(screen.getByRole('button', { name: 'الشهر السابق' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'الشهر التالي' })).toBeTruthy();
    expect(day_cell('2024-03-15').getAttribute('aria-label')).toMatch(/Friday.*March/);
  });
});

describe('DatePicker as a range', () => {
  it('never lets the start pass the end', async () => {
    render(DatePickerRange, { start: '2024-03-01', end: '2024-03-10' });
    const user = userEvent.setup();
    await open_calendar(user, 'Open calendar', field('Start'));
    expect(day_cell('2024-03-10').getAttribute('aria-disabled')).toBe('false');
    expect(day_cell('2024-03-11').getAttribute('aria-disabled')).toBe('true');
    await user.keyboard('{Escape}');

    const [start_day] = within(field('Start')).getAllByRole('spinbutton');
    await user.click(start_day);
    await user.keyboard('15');
    expect(screen.getByTestId('start').textContent).toBe('');
    expect(screen.getByTestId('end').textContent).toBe('2024-03-10');
    expect(screen.getByRole('alert').textContent).toBe('Choose a date on or before 10/03/2024.');

    await user.click(start_day);
    await user.keyboard('08');
    expect(screen.getByTestId('start').textContent).toBe('2024-03-08');
    expect(screen.queryByRole('alert')).toBeNull();

    const [end_day] = within(field('End')).getAllByRole('spinbutton');
    await user.click(end_day);
    await user.keyboard('05');
    expect(screen.getByTestId('end').textContent).toBe('');
    expect(screen.getByTestId('start').textContent).toBe('2024-03-08');
  });
});
