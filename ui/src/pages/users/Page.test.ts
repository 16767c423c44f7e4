// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, give_row_lists_height, install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';
import type { Row } from '../../lib/statements';
import { workspace_settings_store } from '../../lib/workspace_settings.svelte';

// An in-memory register behind the statements the page calls.
const store = vi.hoisted(() => ({ rows: [] as Row[], writes: [] as unknown[][], recalcs: [] as unknown[], templates: [] as Array<Record<string, unknown> & { user_id: number }> }));

vi.mock('../../lib/statements', () => ({
  list_employees: vi.fn(async (deleted = false) =>
    store.rows.filter((row) => deleted || !row.deleted_at).sort((a, b) => String(a.name).localeCompare(String(b.name))),
  ),
  count_employees_pending_push: vi.fn(async () => store.rows.filter((row) => row.needs_push === 1).length),
  find_other_employee_with_user_id: vi.fn(async (user_id: string, uid: number | null) =>
    store.rows.find((row) => row.user_id === user_id && row.uid !== uid) ?? null,
  ),
  insert_local_employee: vi.fn(async (record: Row) => {
    store.writes.push(['insert', record]);
    const uid = Math.max(0, ...store.rows.map((row) => Number(row.uid))) + 1;
    store.rows.push({ ...record, uid, needs_push: 1 });
    return uid;
  }),
  update_employee_fields: vi.fn(async (uid: number, changes: Row) => {
    store.writes.push(['update', uid, changes]);
    Object.assign(store.rows.find((row) => row.uid === uid)!, changes, { needs_push: 1 });
  }),
  soft_delete_employee: vi.fn(async (uid: number) => {
    store.writes.push(['delete', uid]);
    store.rows.find((row) => row.uid === uid)!.deleted_at = '2026-01-01 00:00:00';
  }),
  restore_employee: vi.fn(async (uid: number) => {
    store.writes.push(['restore', uid]);
    store.rows.find((row) => row.uid === uid)!.deleted_at = null;
  }),
  punch_date_range_of_employee: vi.fn(async () => ({ from: '2026-01-05', to: '2026-01-09' })),
}));
const saved = vi.hoisted(() => ({ calls: [] as unknown[][], answer: '/home/a/users.csv' as string | null }));
vi.mock('../../lib/csv', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/csv')>()),
  save_csv_file: vi.fn(async (...args: unknown[]) => {
    saved.calls.push(args);
    return saved.answer;
  }),
}));
vi.mock('../../lib/commands', () => ({
  get_shift_templates: vi.fn(async (uid: number) => store.templates.filter((template) => template.user_id === uid)),
  run_recalculation: vi.fn(async (request: unknown) => {
    store.recalcs.push(request);
    return {};
  }),
}));

import { new_employee_intent, page_action_registry, request_new_employee, toasts } from '../../lib/shell';
import { list_employees } from '../../lib/statements';
import { page_showings_context, PageShowings } from '../../lib/shell/page_showings.svelte';
import { note_backend_call } from '../../lib/write_stamp';
// The bulk bar reads the motion preference when its module loads.
install_browser_stubs();
const { default: Page } = await import('./Page.svelte');

let undo_height = () => {};
beforeAll(() => {
  undo_height = give_row_lists_height(480);
  finish_animations_at_once();
});
afterAll(() => undo_height());
beforeEach(() => {
  store.rows = [
    { uid: 1, user_id: '1', name: 'Amal', privilege: 0, department: 'Kitchen', expected_schedule_enabled: 0, expected_schedule_days: 127, updated_at: null, deleted_at: null, needs_push: 0 },
    { uid: 2, user_id: '2', name: 'Basma', privilege: 14, department: 'Bar', expected_schedule_enabled: 1, expected_start_time: '09:00', expected_work_minutes: 480, expected_schedule_days: 31, deleted_at: null, needs_push: 0 },
    { uid: 3, user_id: '3', name: 'Carim', privilege: 0, department: '', deleted_at: '2025-12-01 00:00:00', needs_push: 0 },
  ];
  store.writes = [];
  store.recalcs = [];
  store.templates = [];
  saved.calls = [];
  saved.answer = '/home/a/users.csv';
  toasts.length = 0;
});
afterEach(() => {
  cleanup();
  set_language('en');
  workspace_settings_store.time_format = '12h';
});

const row_of = (user_id: string) => document.querySelector<HTMLElement>(`[data-user-id="${user_id}"]`)!;
const toast_texts = () => toasts.map((toast) => toast.message);

async function mount() {
  const user = userEvent.setup();
  render(Page, { connected: false, seedRefreshKey: 0, searchQuery: '' });
  await waitFor(() => expect(row_of('1')).toBeTruthy());
  return user;
}

async function open_edit(user: ReturnType<typeof userEvent.setup>, user_id: string) {
  await user.click(within(row_of(user_id)).getAllByRole('cell')[1]);
  const sheet = await screen.findByRole('dialog');
  await user.click(sheet.querySelector<HTMLElement>('[data-sheet-edit]')!);
  await waitFor(() => expect(document.querySelector('[data-employee-sheet="edit"]')).toBeTruthy());
  return screen.getByRole('dialog');
}

// Whole-page tests type and click through the sheet; on a loaded machine that takes seconds.
describe('employee register page', { timeout: 30_000 }, () => {
  it('lists live employees with the count, and opens a row in view mode on click', async () => {
    const user = await mount();
    expect(document.querySelectorAll('[data-user-id]')).toHaveLength(2);
    expect(document.querySelector('[data-users-count]')?.textContent?.trim()).toBe('2 of 2 users');
    await user.click(within(row_of('2')).getAllByRole('cell')[1]);
    const sheet = await screen.findByRole('dialog');
    expect(within(sheet).getByText('Basma')).toBeTruthy();
    expect(document.querySelector('[data-employee-sheet="view"]')).toBeTruthy();
  });

  it('a read that answers after a newer one never replaces it: Deleted switched on and off again hides the deleted', async () => {
    const user = await mount();
    let answer_first: () => void = () => {};
    const list = vi.mocked(list_employees);
    const answers_at_once = list.getMockImplementation()!;
    list.mockImplementationOnce((deleted) => new Promise((resolve) => (answer_first = () => resolve(answers_at_once(deleted)))));
    await user.click(document.querySelector<HTMLElement>('[data-filter-button]')!);
    const deleted = await screen.findByRole('switch', { name: 'Deleted' });
    await user.click(deleted);
    await user.click(deleted);
    await waitFor(() => expect(list).toHaveBeenLastCalledWith(false));
    answer_first();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await waitFor(() => expect(row_of('1')).toBeTruthy());
    expect(document.querySelector('[data-user-id="3"]')).toBeNull();
  });

  it('toggles selection on a row click once any row is selected; the header box selects all, then none', async () => {
    const user = await mount();
    await user.click(within(row_of('1')).getByRole('checkbox'));
    expect(row_of('1').getAttribute('aria-selected')).toBe('true');
    await user.click(within(row_of('2')).getAllByRole('cell')[1]);
    expect(row_of('2').getAttribute('aria-selected')).toBe('true');
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(within(row_of('2')).getAllByRole('cell')[1]);
    expect(row_of('2').getAttribute('aria-selected')).toBe('false');
    const header = screen.getByRole('checkbox', { name: 'Select all shown employees' });
    await user.click(header);
    expect([row_of('1'), row_of('2')].map((row) => row.getAttribute('aria-selected'))).toEqual(['true', 'true']);
    await user.click(header);
    expect([row_of('1'), row_of('2')].map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'false']);
  });

  it.each([
    ['en', ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']],
    ['ar', ['سبت', 'أحد', 'اثنين', 'ثلاثاء', 'أربعاء', 'خميس', 'جمعة']],
  ])('stands the day buttons in the week order of the layout (%s); switching on selects every day', async (language, order) => {
    set_language(language);
    store.rows[0].expected_schedule_days = 0;
    const user = await mount();
    const sheet = await open_edit(user, '1');
    await user.click(within(sheet).getByRole('switch', { name: language === 'en' ? 'Works a fixed schedule' : 'يعمل بجدول ثابت' }));
    const days = [...sheet.querySelectorAll('[data-day]')];
    expect(days.map((day) => day.textContent?.trim())).toEqual(order);
    expect(days.every((day) => day.getAttribute('aria-pressed') === 'true')).toBe(true);
  });

  it.each([
    ['en', 'Days', 'Mon, Wed, Sat, Sun'],
    ['ar', 'الأيام', 'سبت، أحد، اثنين، أربعاء'],
  ])('lists the fixed days in the sheet in the day buttons\' order, with the comma of the language (%s)', async (language, label, days) => {
    set_language(language);
    store.rows[1].expected_schedule_days = 0b1100101;
    const user = await mount();
    await user.click(within(row_of('2')).getAllByRole('cell')[1]);
    const sheet = await screen.findByRole('dialog');
    const term = within(sheet).getByText(label, { selector: 'dt' });
    expect(term.nextElementSibling?.textContent).toBe(days);
  });

  // Amal works the Scheduler's weekly plan (Monday, Tuesday and Saturday
  // mornings; Friday off) and has no fixed schedule of her own.
  it.each([
    ['en', 'Work schedule', 'Weekly plan', 'Shifts', ['Mon, Tue, Sat: Morning 08:00–16:00', 'Fri: Off']],
    ['ar', 'جدول العمل', 'خطة أسبوعية', 'الورديات', ['سبت، اثنين، ثلاثاء: \u2068Morning\u2069 \u206808:00–16:00\u2069', 'جمعة: راحة']],
  ])('names the weekly plan of an employee the Scheduler plans (%s)', async (language, schedule_label, schedule, shifts_label, lines) => {
    set_language(language);
    workspace_settings_store.time_format = '24h';
    const morning = { shift_id: 1, name: 'Morning', color: 'success', start_time: '08:00', end_time: '16:00', effective_from: '2025-01-06', effective_to: null };
    const off = { shift_id: null, name: '', color: 'muted', start_time: '', end_time: '', effective_from: '2025-01-06', effective_to: null };
    store.templates = [
      { id: 1, user_id: 1, day_of_week: 0, ...morning },
      { id: 2, user_id: 1, day_of_week: 1, ...morning },
      { id: 3, user_id: 1, day_of_week: 4, ...off },
      { id: 4, user_id: 1, day_of_week: 5, ...morning },
      // Ended: no longer part of the plan.
      { id: 5, user_id: 1, day_of_week: 2, ...morning, effective_to: '2025-02-01' },
    ];
    const user = await mount();
    await user.click(within(row_of('1')).getAllByRole('cell')[1]);
    const sheet = await screen.findByRole('dialog');
    await waitFor(() => expect(within(sheet).getByText(schedule_label, { selector: 'dt' }).nextElementSibling?.textContent).toBe(schedule));
    expect(within(sheet).getByText(shifts_label, { selector: 'dt' }).nextElementSibling?.textContent?.split('\n')).toEqual(lines);
  });

  it.each([
    ['an empty name', { name: '' }, 'User ID and name are required'],
    ['arrival 25:99', { arrival: '25:99' }, 'Enter an arrival time, working hours, and at least one fixed day.'],
    ['24.5 hours', { hours: '24.5' }, 'Enter an arrival time, working hours, and at least one fixed day.'],
    ['no day', { no_days: true }, 'Enter an arrival time, working hours, and at least one fixed day.'],
    ['a number held by a deleted employee', { user_id: '3' }, 'User ID already exists'],
  ])('refuses %s with its text, writes nothing and keeps the values', async (_name, change, text) => {
    const user = await mount();
    const sheet = await open_edit(user, '2');
    const field = (name: string) => sheet.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
    if ('name' in change) await user.clear(field('name'));
    if ('user_id' in change) {
      await user.clear(field('user_id'));
      await user.type(field('user_id'), change.user_id!);
    }
    const schedule = sheet.querySelector('[data-schedule-editor]')!;
    if ('arrival' in change) {
      const arrival = schedule.querySelector<HTMLInputElement>('input[type="text"]')!;
      await user.clear(arrival);
      await user.type(arrival, change.arrival!);
    }
    if ('hours' in change) {
      const hours = schedule.querySelector<HTMLInputElement>('input[type="number"]')!;
      await user.clear(hours);
      await user.type(hours, change.hours!);
    }
    if ('no_days' in change) for (const day of schedule.querySelectorAll<HTMLElement>('[aria-pressed="true"]')) await user.click(day);
    await user.click(within(sheet).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toast_texts()).toEqual([text]));
    expect(store.writes).toEqual([]);
    expect(screen.getByRole('dialog')).toBeTruthy();
    if ('user_id' in change) expect(field('user_id').value).toBe('3');
  });

  // [what reads the register again while an employee's form is open]
  type Reading = { rerender: (props: { seedRefreshKey: number }) => Promise<void>; showings: PageShowings };
  it.each([
    ['a sync raises the refresh key', ({ rerender }: Reading) => rerender({ seedRefreshKey: 1 })],
    [
      'the page is shown again after a write on another page',
      ({ showings }: Reading) => {
        showings.follow(false);
        note_backend_call('plugin:sql|execute');
        showings.follow(true);
      },
    ],
  ])('the list follows and the open form keeps what is typed when %s', async (_, read_again) => {
    const user = userEvent.setup();
    const showings = new PageShowings();
    const view = render(Page, { props: { connected: false, seedRefreshKey: 0, searchQuery: '' }, context: page_showings_context(showings) });
    await waitFor(() => expect(row_of('1')).toBeTruthy());
    const sheet = await open_edit(user, '2');
    const notes = within(sheet).getByRole<HTMLTextAreaElement>('textbox', { name: 'Notes' });
    await user.type(notes, 'Night key holder');
    store.rows[0].name = 'Amal Nasser';
    await read_again({ rerender: view.rerender, showings });
    await waitFor(() => expect(within(row_of('1')).getByText('Amal Nasser')).toBeTruthy());
    expect(notes.value).toBe('Night key holder');
  });

  it('saves an edit with every field and rebuilds the attendance over the punch range, from the night its first punch may close', async () => {
    const user = await mount();
    const sheet = await open_edit(user, '2');
    const notes = within(sheet).getByRole('textbox', { name: 'Notes' });
    await user.type(notes, 'Night key holder');
    await user.click(within(sheet).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toast_texts()).toContain('User saved'));
    expect(store.writes[0]).toEqual([
      'update',
      2,
      expect.objectContaining({ user_id: '2', name: 'Basma', privilege: 14, notes: 'Night key holder', expected_work_minutes: 480, expected_schedule_days: 31 }),
    ]);
    expect(store.recalcs).toEqual([{ fromDate: '2026-01-04', toDate: '2026-01-09', userId: '2' }]);
  });

  it('saves a changed number without a recalculation', async () => {
    const user = await mount();
    const sheet = await open_edit(user, '2');
    const id = sheet.querySelector<HTMLInputElement>('input[name="user_id"]')!;
    await user.clear(id);
    await user.type(id, '20');
    await user.click(within(sheet).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toast_texts()).toContain('User saved'));
    expect(store.recalcs).toEqual([]);
  });

  it('asks before Escape throws edits away; keep editing keeps them, discard closes; no question without edits', async () => {
    const user = await mount();
    let sheet = await open_edit(user, '1');
    const name = sheet.querySelector<HTMLInputElement>('input[name="name"]')!;
    await user.type(name, ' Hassan');
    name.focus();
    await user.keyboard('{Escape}');
    await screen.findByRole('alertdialog');
    await user.click(screen.getByRole('button', { name: 'Keep editing' }));
    expect(name.value).toBe('Amal Hassan');
    expect(screen.getByRole('dialog')).toBe(sheet);
    name.focus();
    await user.keyboard('{Escape}');
    await user.click(await screen.findByRole('button', { name: 'Discard changes' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(store.writes).toEqual([]);

    sheet = await open_edit(user, '1');
    sheet.querySelector<HTMLInputElement>('input[name="name"]')!.focus();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('opens the create form on the shell\'s add-employee request, once', async () => {
    await mount();
    const before = new_employee_intent.key;
    request_new_employee();
    await waitFor(() => expect(document.querySelector('[data-employee-sheet="create"]')).toBeTruthy());
    expect(new_employee_intent.key).toBe(before + 1);
  });

  it('offers its four palette actions in order, the add action opening the create form, and clears them when it goes', async () => {
    const user = await mount();
    void user;
    const actions = page_action_registry.get('users');
    expect(actions.map((action) => action.id)).toEqual(['users-add', 'users-sync', 'users-export', 'users-import']);
    expect(actions[1].keywords).toEqual(['sync', 'refresh', 'pull', 'download']);
    expect(actions[2].keywords).toEqual(['export', 'csv', 'download', 'save']);
    expect(actions[3].keywords).toEqual(['import', 'csv', 'upload', 'load']);
    actions[0].onSelect();
    await waitFor(() => expect(document.querySelector('[data-employee-sheet="create"]')).toBeTruthy());
    cleanup();
    expect(page_action_registry.get('users')).toEqual([]);
  });

  it('exports the loaded employees (not the filtered ones) through the save step; a cancelled save says nothing', async () => {
    const user = await mount();
    await user.type(screen.getByRole('searchbox'), 'Basma');
    await waitFor(() => expect(row_of('1')).toBeNull());
    await user.click(document.querySelector<HTMLElement>('[data-page-menu]')!);
    await user.click(await screen.findByRole('menuitem', { name: 'Export CSV' }));
    await waitFor(() => expect(toast_texts()).toContain('Exported 2 users'));
    expect(saved.calls).toHaveLength(1);
    const [name, text] = saved.calls[0] as [string, string];
    expect(name).toBe('users.csv');
    expect(text.split('\n').map((line) => line.split(',')[1])).toEqual(['"name"', '"Amal"', '"Basma"']);

    saved.answer = null;
    toasts.length = 0;
    page_action_registry.get('users').find((action) => action.id === 'users-export')!.onSelect();
    await waitFor(() => expect(saved.calls).toHaveLength(2));
    expect(toast_texts()).toEqual([]);
  });
});
