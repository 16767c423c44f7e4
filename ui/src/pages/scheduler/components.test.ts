// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';
import { empty_cell, type ScheduleCell } from '../../lib/scheduling';
import type { ShiftDef, ShiftTemplateRecord } from '../../lib/commands';

const store = vi.hoisted(() => ({
  calls: [] as unknown[][],
  templates: [] as { id: number; user_id: number; day_of_week: number; shift_id: null; name: string; color: string; start_time: string; end_time: string; effective_from: string; effective_to: null }[],
  // Employees whose templates answer only when the test lets them.
  held: new Map<number, Promise<unknown[]>>(),
}));

vi.mock('../../lib/commands', () => ({
  set_shift_def_archived: vi.fn(async (id: number, archived: boolean) => {
    store.calls.push(['archive', id, archived]);
    return null;
  }),
  save_shift_def: vi.fn(async (id: number | null, input: unknown) => {
    store.calls.push(['save', id, input]);
    return input;
  }),
  get_shift_templates: vi.fn(async (uid: number) => store.held.get(uid) ?? store.templates.filter((t) => t.user_id === uid)),
  save_shift_template: vi.fn(async (input: unknown) => {
    store.calls.push(['template', input]);
    return input;
  }),
  delete_shift_template: vi.fn(async (id: number) => {
    store.calls.push(['delete template', id]);
    store.templates = store.templates.filter((t) => t.id !== id);
    return null;
  }),
}));

install_browser_stubs();
const { default: EmployeeGrid } = await import('./EmployeeGrid.svelte');
const { default: EditDialog } = await import('./EditDialog.svelte');
const { default: CatalogueSheet } = await import('./CatalogueSheet.svelte');
const { default: TemplatesDialog } = await import('./TemplatesDialog.svelte');
const { open_edit_form } = await import('./edit_form');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  vi.useRealTimers();
  store.calls = [];
  store.templates = [];
  store.held.clear();
});

const employees = [
  { uid: 1, name: 'Amal', user_id: '101' },
  { uid: 2, name: 'Basem', user_id: '102' },
];
const dates = ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07', '2025-03-08', '2025-03-09'];
const morning = { shiftId: null, name: 'Morning', color: 'primary', startTime: '08:00', endTime: '16:00' };

function week_cells(): ScheduleCell[] {
  const cells = employees.flatMap((e) => dates.map((date) => empty_cell(e.uid, date)));
  cells[0] = { ...cells[0], ...morning, source: 'template' };
  return cells;
}

// Waits for an element to show (dialogs render their content a tick later).
const find = <T extends HTMLElement>(selector: string) =>
  waitFor(() => {
    const found = document.querySelector<T>(selector);
    if (!found) throw new Error(`no ${selector}`);
    return found;
  });

const focused = () => (document.activeElement as HTMLElement | null)?.dataset.cell ?? (document.activeElement as HTMLElement | null)?.getAttribute('role');

describe('the employee grid by keyboard', () => {
  function grid() {
    const onopen = vi.fn();
    const onremove = vi.fn();
    const ontemplates = vi.fn();
    render(EmployeeGrid, { employees, dates, cells: week_cells(), today: '2025-03-05', cap: 40, onopen, onremove, ontemplates });
    return { onopen, onremove, ontemplates, user: userEvent.setup() };
  }

  it('is one tab stop, followed by the focused day\'s own buttons', async () => {
    grid();
    const stops = document.querySelectorAll('[data-employee-grid] [role=gridcell][tabindex="0"], [data-employee-grid] [role=rowheader][tabindex="0"]');
    expect(stops).toHaveLength(1);
    const controls = [...document.querySelectorAll<HTMLElement>('[data-employee-grid] [data-cell-control][tabindex="0"]')];
    expect(controls.every((control) => control.closest('[data-cell]') === stops[0])).toBe(true);
  });

  it.each([
    ['en', '{ArrowRight}', '1|2025-03-04'],
    ['ar', '{ArrowLeft}', '1|2025-03-04'],
    ['en', '{ArrowLeft}{ArrowLeft}', 'rowheader'],
    ['ar', '{ArrowRight}{ArrowRight}', 'rowheader'],
    ['en', '{ArrowDown}', '2|2025-03-03'],
    ['en', '{End}', '1|2025-03-09'],
    ['ar', '{End}{Home}', '1|2025-03-03'],
    ['en', '{ArrowUp}', '1|2025-03-03'],
  ])('in %s, %s from the first day goes to %s', async (language, keys, expected) => {
    set_language(language);
    const { user } = grid();
    (document.querySelector('[data-cell="1|2025-03-03"]') as HTMLElement).focus();
    await user.keyboard(keys);
    expect(focused()).toBe(expected);
  });

  it('removes with Delete and Backspace, opens with Enter and Space, templates from the row head', async () => {
    const { user, onopen, onremove, ontemplates } = grid();
    (document.querySelector('[data-cell="1|2025-03-03"]') as HTMLElement).focus();
    await user.keyboard('{Delete}');
    await user.keyboard('{ArrowRight}{Backspace}');
    expect(onremove.mock.calls).toEqual([[{ userId: 1, date: '2025-03-03' }], [{ userId: 1, date: '2025-03-04' }]]);
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    expect(onopen).toHaveBeenCalledTimes(2);
    await user.keyboard('{Home}{ArrowLeft}{Enter}');
    expect(ontemplates).toHaveBeenCalledWith(employees[0]);
  });

  it.each(['en', 'ar'])('opens a day\'s menu with Shift+F10 and edits from it (%s)', async (language) => {
    set_language(language);
    const { user, onopen } = grid();
    (document.querySelector('[data-cell="1|2025-03-03"]') as HTMLElement).focus();
    await user.keyboard('{Shift>}{F10}{/Shift}');
    const item = await find<HTMLElement>('[role=menuitem]');
    expect(item.textContent).toContain(language === 'en' ? 'Override' : 'تعديل هذا اليوم');
    item.focus();
    await user.keyboard('{Enter}');
    expect(onopen).toHaveBeenCalledWith({ userId: 1, date: '2025-03-03' });
  });

  it('shows weekly hours above zero and marks them above the cap', () => {
    const onopen = vi.fn();
    const cells = week_cells().map((cell) => (cell.userId === 2 ? { ...cell, ...morning, startTime: '06:00', endTime: '22:00' } : cell));
    render(EmployeeGrid, { employees, dates, cells, today: '', cap: 40, onopen, onremove: onopen, ontemplates: onopen });
    const hours = [...document.querySelectorAll<HTMLElement>('[data-weekly-hours]')];
    expect(hours.map((h) => h.textContent?.replace(/\s/g, ''))).toEqual(['8.0h', '112.0h!']);
    expect(hours[1].title).toBe('112.0h / 40h cap');
  });
});

describe('the edit dialog by keyboard', () => {
  function dialog(cell: ScheduleCell) {
    const handlers = {
      onclose: vi.fn(),
      onsaveonce: vi.fn(),
      onsaveweekly: vi.fn(),
      onremoveoverride: vi.fn(),
      onremoveseries: vi.fn(),
    };
    render(EditDialog, {
      open: true,
      cell,
      employee_name: 'Amal',
      initial: open_edit_form(cell, [], null, []),
      active: [],
      publishing: false,
      ...handlers,
    });
    return { ...handlers, user: userEvent.setup() };
  }

  it.each(['en', 'ar'])('removes a one-day change on the second Enter (%s)', async (language) => {
    set_language(language);
    const { user, onremoveoverride } = dialog({ ...empty_cell(1, '2025-03-04'), ...morning, source: 'assignment', overrideId: 4 });
    const remove = await find<HTMLElement>('[data-remove-override]');
    remove.focus();
    await user.keyboard('{Enter}');
    expect(onremoveoverride).not.toHaveBeenCalled();
    await user.keyboard('{Enter}');
    expect(onremoveoverride).toHaveBeenCalledTimes(1);
  });

  it('removes a series on the second Space, and saves by keyboard', async () => {
    const { user, onremoveseries, onsaveonce } = dialog({ ...empty_cell(1, '2025-03-03'), ...morning, source: 'assignment' });
    const name = await waitFor(() => screen.getByRole('textbox', { name: 'Name' }));
    await user.clear(name);
    await user.type(name, 'Stock{Enter}');
    expect(onsaveonce).toHaveBeenCalledWith({ payload: { ...morning, name: 'Stock' }, status: 'scheduled', note: '' });
    expect(onremoveseries).not.toHaveBeenCalled();
    cleanup();
    const second = dialog({ ...empty_cell(1, '2025-03-03'), ...morning, source: 'template' });
    const remove = await find<HTMLElement>('[data-remove-series]');
    remove.focus();
    await second.user.keyboard(' ');
    expect(remove.textContent).toContain('Click again');
    await second.user.keyboard(' ');
    expect(second.onremoveseries).toHaveBeenCalledTimes(1);
  });
});

describe('the catalogue sheet', () => {
  const shift: ShiftDef = {
    id: 7, name: 'Night', color: 'info', start_time: '22:00', end_time: '06:00', target: 2, sort_order: 0, archived: false,
    is_overnight: true, grace_period_in_mins: 10, grace_period_out_mins: 10, rounding_rule: 'none', break_deduction_mins: 30, min_shift_hours: 0,
  };

  it.each(['en', 'ar'])('archives on a second click within 6 s, and a click 7 s later only arms again (%s)', async (language) => {
    set_language(language);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const onchanged = vi.fn();
    render(CatalogueSheet, { open: true, start_new: false, catalogue: [shift], loading: false, error: null, onretry: vi.fn(), onchanged, onclose: vi.fn() });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const archive = await find<HTMLElement>('[data-archive-button]');
    await user.click(archive);
    const armed_text = archive.textContent;
    expect(store.calls).toEqual([]);
    vi.advanceTimersByTime(7000);
    await waitFor(() => expect(archive.textContent).not.toBe(armed_text));
    await user.click(archive);
    expect(store.calls).toEqual([]);
    expect(archive.textContent).toBe(armed_text);
    await user.click(archive);
    await waitFor(() => expect(store.calls).toEqual([['archive', 7, true]]));
    expect(onchanged).toHaveBeenCalled();
  });

  it('asks before closing a changed form, and refuses an empty name', async () => {
    const onclose = vi.fn();
    render(CatalogueSheet, { open: true, start_new: true, catalogue: [], loading: false, error: null, onretry: vi.fn(), onchanged: vi.fn(), onclose });
    const user = userEvent.setup();
    const name = await find<HTMLInputElement>('input[name=catalogue-name]');
    await user.click(document.querySelector<HTMLElement>('[data-save-catalogue]')!);
    expect(store.calls).toEqual([]);
    await user.type(name, 'Late');
    await user.keyboard('{Escape}');
    expect(onclose).not.toHaveBeenCalled();
    screen.getByRole('alertdialog');
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    expect(onclose).toHaveBeenCalled();
  });
});

describe('the templates dialog', () => {
  it('lists the employee opened last when the one closed before answers after', async () => {
    const template = (id: number, user_id: number, name: string) =>
      ({ id, user_id, day_of_week: 0, shift_id: null, name, color: 'primary', start_time: '08:00', end_time: '16:00', effective_from: '2025-03-03', effective_to: null }) as const;
    store.templates = [template(3, 1, 'Amal early'), template(4, 2, 'Basem late')];
    let answer_first: () => void = () => {};
    store.held.set(1, new Promise((resolve) => (answer_first = () => resolve([store.templates[0]]))));
    const props = { open: true, employee: employees[0], week_start: '2025-03-03', active: [], onclose: vi.fn(), onloaded: vi.fn() };
    const { rerender } = render(TemplatesDialog, props);
    await rerender({ open: false });
    await rerender({ open: true, employee: employees[1] });
    const dialog = await find<HTMLElement>('[data-templates-dialog]');
    await waitFor(() => expect(dialog.textContent).toContain('Basem late'));
    answer_first();
    // One turn of the event loop lets the late answer land.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.querySelectorAll('[data-remove-template]')).toHaveLength(1);
    expect(document.querySelector('[data-templates-dialog]')?.textContent).not.toContain('Amal early');
  });

  it.each(['en', 'ar'])('removes a template on the second press and reports the change (%s)', async (language) => {
    set_language(language);
    store.templates = [{ id: 3, user_id: 1, day_of_week: 0, shift_id: null, name: '', color: 'muted', start_time: '', end_time: '', effective_from: '2025-03-03', effective_to: null }];
    const onloaded = vi.fn<(uid: number, list: ShiftTemplateRecord[] | null, changed: boolean) => void>();
    render(TemplatesDialog, { open: true, employee: employees[0], week_start: '2025-03-03', active: [], onclose: vi.fn(), onloaded });
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    const remove = await find<HTMLElement>('[data-remove-template]');
    remove.focus();
    await user.keyboard('{Enter}');
    expect(remove.textContent).toContain(language === 'en' ? 'Click again' : 'انقر مرة أخرى');
    expect(store.calls).toEqual([]);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(store.calls).toEqual([['delete template', 3]]));
    await waitFor(() => expect(onloaded).toHaveBeenLastCalledWith(1, [], true));
    within(document.querySelector('[data-templates-dialog]') as HTMLElement).getByText(language === 'en' ? 'No weekly templates yet.' : 'لا قوالب أسبوعية بعد.');
  });
});
