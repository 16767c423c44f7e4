// @vitest-environment jsdom
// The planning tools on the page, by keyboard, in both directions: the shift
// view's assign dialog, the stamp, the suggestion and the pool's search.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { isolated, set_language, translate } from '../../lib/i18n';
import { add_days, first_weekday, week_start_date, type ShiftCalendarDay } from '../../lib/scheduling';

const store = vi.hoisted(() => ({
  users: [] as { uid: number; user_id: string; name: string }[],
  rows: [] as ShiftCalendarDay[],
}));

vi.mock('../../lib/statements', () => ({ list_employees: vi.fn(async () => store.users) }));
vi.mock('../../lib/commands', () => ({
  get_shift_calendar_range: vi.fn(async () => store.rows),
  fetch_leave_requests: vi.fn(async () => []),
  get_shift_defs: vi.fn(async () => [
    {
      id: 5,
      name: 'Morning',
      color: 'primary',
      start_time: '08:00',
      end_time: '16:00',
      target: 2,
      sort_order: 0,
      archived: false,
      grace_in_minutes: 5,
      grace_out_minutes: 15,
      rounding: 'none',
      break_minutes: 0,
      min_shift_hours_for_break: 0,
    },
  ]),
  get_shift_templates: vi.fn(async () => []),
  save_shift_template: vi.fn(async () => null),
  delete_shift_template: vi.fn(async () => null),
  save_shift_assignment: vi.fn(async () => null),
  delete_shift_assignment: vi.fn(async () => null),
  save_shift_def: vi.fn(async () => null),
  set_shift_def_archived: vi.fn(async () => null),
}));

import { toasts } from '../../lib/shell';
install_browser_stubs();
const { default: Page } = await import('./Page.svelte');
const { default: StaffingPool } = await import('./StaffingPool.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  toasts.splice(0);
  localStorage.clear();
});

const pad = (n: number) => String(n).padStart(2, '0');
const now = new Date();
const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const week_of = (language: string) => week_start_date(today, first_weekday(language === 'ar'));

const row = (user_id: number, date: string): ShiftCalendarDay => ({
  date,
  user_id,
  shift_id: 5,
  name: 'Morning',
  color: 'primary',
  start_time: '08:00',
  end_time: '16:00',
  status: 'scheduled',
  source: 'assignment',
  note: null,
  override_id: null,
});

const found = <T extends Element>(selector: string) =>
  waitFor(() => {
    const element = document.querySelector<T>(selector);
    if (!element) throw new Error(`no ${selector}`);
    return element;
  });

const messages = () => toasts.map((toast) => toast.message);

describe('the shift view by keyboard', () => {
  it.each(['en', 'ar'])('Enter and Space open the assign dialog; the second assignment of the same one is refused (%s)', async (language) => {
    set_language(language);
    const first = week_of(language);
    store.users = [
      { uid: 1, user_id: '101', name: 'Amal' },
      { uid: 2, user_id: '102', name: 'Basem' },
    ];
    store.rows = [row(1, first)];
    render(Page, {});
    const user = userEvent.setup();
    await found(`[data-cell="1|${first}"][data-filled]`);
    const views = [...document.querySelectorAll<HTMLElement>('[role=radio]')];
    await user.click(views.find((radio) => radio.textContent?.trim() === translate('scheduler.view.shift'))!);
    const cell = await found<HTMLElement>(`[data-shift-cell="5|${first}"]`);
    expect(cell.querySelector('[data-capacity]')?.getAttribute('title')).toBe(translate('scheduler.capacity', { filled: 1, target: 2 }));

    cell.focus();
    await user.keyboard('{Enter}');
    const search = await found<HTMLInputElement>('input[name=assign-search]');
    search.focus();
    await user.keyboard('102');
    await user.tab();
    await user.keyboard(' ');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(document.querySelector('[data-assign-dialog]')).toBeNull());
    const assigned = toasts.find((t) => t.message === translate('scheduler.assigned', { name: isolated('Basem'), type: isolated('Morning') }))!;
    expect(assigned.duration).toBe(8000);
    expect(assigned.action).toBeDefined();
    expect(cell.querySelector('[data-capacity]')?.textContent).toBe('2/2');
    // The names are read out with the language's own comma.
    expect(cell.getAttribute('aria-label')).toContain(language === 'ar' ? ': Amal، Basem؛ ' : ': Amal, Basem; ');

    // Space on the same day, and Basem again: already there.
    cell.focus();
    await user.keyboard(' ');
    await found('input[name=assign-search]');
    await user.keyboard('Basem');
    await user.tab();
    await user.keyboard(' ');
    await user.keyboard('{Enter}');
    expect(messages()).toContain(translate('scheduler.pool.already'));
    expect(document.querySelector('[data-assign-dialog]')).not.toBeNull();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(document.querySelector('[data-assign-dialog]')).toBeNull());
    // Enter on a person opens that day in the edit dialog.
    const basem = cell.querySelector<HTMLElement>('[data-holder="2"] [data-open-holder]')!;
    basem.focus();
    await user.keyboard('{Enter}');
    await found('[data-edit-dialog]');
  });
});

describe('the stamp and the suggestion by keyboard', () => {
  it.each(['en', 'ar'])('the stamp button, then Enter on an empty day of the row, stamps; Escape puts it down (%s)', async (language) => {
    set_language(language);
    const first = week_of(language);
    store.users = [{ uid: 1, user_id: '101', name: 'Amal' }];
    store.rows = [row(1, first)];
    render(Page, {});
    const user = userEvent.setup();
    const source = await found<HTMLElement>(`[data-cell="1|${first}"][data-filled]`);
    source.focus();
    await user.tab();
    expect((document.activeElement as HTMLElement).dataset.stampButton).toBeDefined();
    await user.keyboard('{Enter}');
    expect(messages()).toContain(translate('scheduler.stamp.armed'));
    await found(`[data-cell="1|${first}"][data-stamp-source]`);

    source.focus();
    await user.keyboard(language === 'ar' ? '{ArrowLeft}' : '{ArrowRight}');
    await user.keyboard('{Enter}');
    expect(messages()).toContain(translate('scheduler.stamp.stamped', { n: 1 }));
    await found(`[data-cell="1|${add_days(first, 1)}"][data-filled]`);

    await user.keyboard('{Escape}');
    await waitFor(() => expect(document.querySelector('[data-stamp-source]')).toBeNull());
    // Without the stamp, Enter on an empty day takes the suggestion (the
    // week's usual shift).
    await user.keyboard(language === 'ar' ? '{ArrowLeft}' : '{ArrowRight}');
    const third = document.querySelector<HTMLElement>(`[data-cell="1|${add_days(first, 2)}"]`)!;
    await waitFor(() => expect(third.dataset.ghost).toBe('Morning'));
    expect(third.getAttribute('aria-label')).toContain('Morning');
    await user.keyboard('{Enter}');
    await found(`[data-cell="1|${add_days(first, 2)}"][data-filled]`);
    expect(messages()).toContain(translate('scheduler.assigned', { name: isolated('Amal'), type: isolated('Morning') }));
  });
});

describe('the pool search', () => {
  it.each(['en', 'ar'])('finds by number and Escape clears it (%s)', async (language) => {
    set_language(language);
    const employees = [
      { uid: 1, user_id: '101', name: 'Amal' },
      { uid: 27, user_id: '127', name: 'Basem' },
    ];
    const onescape = vi.fn();
    const listen = (event: KeyboardEvent) => event.key === 'Escape' && onescape();
    document.addEventListener('keydown', listen);
    render(StaffingPool, { employees, on_leave: (uid: number) => uid === 27, ondrop: vi.fn(), onhover: vi.fn() });
    const user = userEvent.setup();
    const search = await found<HTMLInputElement>('input[name=pool-search]');
    search.focus();
    await user.keyboard('27');
    expect([...document.querySelectorAll<HTMLElement>('[data-pool-entry]')].map((e) => e.dataset.poolEntry)).toEqual(['27']);
    expect(document.querySelector('[data-leave-chip]')?.textContent).toBe(translate('scheduler.pool.leave_chip'));
    expect(document.querySelector('[data-pool-entry="27"]')?.getAttribute('aria-label')).toBe(
      language === 'ar' ? 'Basem، #27، في إجازة هذا الأسبوع' : 'Basem, #27, On leave this week',
    );
    await user.keyboard('{Escape}');
    expect(search.value).toBe('');
    expect(document.querySelectorAll('[data-pool-entry]')).toHaveLength(2);
    expect(onescape).not.toHaveBeenCalled();
    // The entries are reachable from the search.
    await user.tab();
    expect((document.activeElement as HTMLElement).dataset.poolEntry).toBe('1');
    document.removeEventListener('keydown', listen);
  });
});
