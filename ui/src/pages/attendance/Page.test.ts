// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';

// Stored punches behind the statements and commands the page calls.
const store = vi.hoisted(() => ({
  punches: [] as Record<string, unknown>[],
  employees: [] as Record<string, unknown>[],
  summary: [] as unknown[],
  recalculations: 0,
  release: null as null | (() => void),
  approvals: [] as Array<{ ids: number[]; flag: number }>,
  terminal_log: [] as unknown[],
  terminal_reads: 0,
  stored: [] as Array<{ count: number; serial: string }>,
  recalculated: [] as Array<{ fromDate: string; toDate: string; userId: string | null }>,
}));

vi.mock('../../lib/statements', async (original) => ({
  ...(await original<object>()),
  list_punches: vi.fn(async () => {
    if (store.release === null) return store.punches;
    await new Promise<void>((resolve) => (store.release = resolve));
    return store.punches;
  }),
  list_employees: vi.fn(async () => store.employees),
  punch_date_bounds: vi.fn(async () => {
    const days = store.punches.map((punch) => String(punch.timestamp).slice(0, 10)).sort();
    return days.length === 0 ? null : { first: days[0], last: days[days.length - 1] };
  }),
  list_punch_device_serials: vi.fn(async () => ['A1']),
  list_decided_sessions: vi.fn(async () => []),
  insert_mapped_attendance: vi.fn(async (punches: unknown[], serial: string) => {
    store.stored.push({ count: punches.length, serial });
    return { new_rows: punches.length, finalized_not_stored: 0, refiled: 0, finalized_kept: 0 };
  }),
  set_approval_for_punches: vi.fn(async (ids: number[], flag: number) => {
    store.approvals.push({ ids, flag });
    return ids.length;
  }),
}));
vi.mock('../../lib/commands', async (original) => ({
  ...(await original<object>()),
  get_hours_summary: vi.fn(async () => store.summary),
  get_pending_review_sessions: vi.fn(async () => []),
  get_shift_calendar_range: vi.fn(async () => []),
  run_recalculation: vi.fn(async (range: { fromDate: string; toDate: string; userId: string | null }) => {
    store.recalculations += 1;
    store.recalculated.push(range);
    return {};
  }),
}));
// The terminal's punch log; its first read times out.
vi.mock('../../lib/commands/terminal', async (original) => ({
  ...(await original<object>()),
  get_attendance: vi.fn(async () => {
    store.terminal_reads += 1;
    if (store.terminal_reads === 1) throw new Error('Connection timed out');
    return store.terminal_log;
  }),
}));

import { get_hours_summary } from '../../lib/commands';
import { page_action_registry, request_attendance_hours, terminal_state, toasts } from '../../lib/shell';
import { hours_day, hours_user } from './hours_fixture';
install_browser_stubs();
const { default: Page } = await import('./Page.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  toasts.splice(0);
  localStorage.clear();
  store.release = null;
  store.recalculations = 0;
  store.approvals = [];
  store.terminal_reads = 0;
  store.stored = [];
  store.recalculated = [];
});

const punch = (id: number, user_id: string, timestamp: string, punch_code = 0) => ({
  id,
  user_id,
  timestamp,
  punch: punch_code,
  device_serial: 'A1',
  source: 'sync',
  approved: 0,
  note: '',
  deleted_at: null,
});

function seed(): void {
  store.employees = [
    { uid: 1, user_id: '7', name: 'Salma Haddad' },
    { uid: 2, user_id: '8', name: 'Omar Said' },
  ];
  store.punches = [
    punch(4, '8', '2025-03-11 17:00:00', 1),
    punch(3, '8', '2025-03-11 09:00:00'),
    punch(2, '7', '2025-03-10 16:30:00', 1),
    punch(1, '7', '2025-03-10 09:00:00'),
  ];
  store.summary = [];
}

// The engine's hours of the seeded punches, complete.
function seeded_summary(): unknown[] {
  // As the engine calculated them: settled.
  const plain = { expected_minutes: 0, missing_minutes: 0, short_time: false, settled: true };
  return [
    hours_user('7', 'Salma Haddad', [hours_day({ ...plain, date: '2025-03-10', clock_in: '2025-03-10 09:00:00', clock_out: '2025-03-10 16:30:00', record_ids: [1, 2] })]),
    hours_user('8', 'Omar Said', [hours_day({ ...plain, date: '2025-03-11', clock_in: '2025-03-11 09:00:00', clock_out: '2025-03-11 17:00:00', hours: 8, minutes: 480, record_ids: [3, 4] })]),
  ];
}

const rows = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>('[data-row-id]')].map((row) => row.dataset.rowId);

describe('the records page', () => {
  it('shows eight placeholders until the punches arrive, then sessions newest first', async () => {
    seed();
    store.release = () => {};
    const { container } = render(Page, {});
    await waitFor(() => expect(container.querySelectorAll('[data-placeholder-row]')).toHaveLength(8));
    store.release!();
    await waitFor(() => expect(rows(container)).toEqual(['3', '1']));
    expect(container.querySelector('[data-row-id="1"] [data-session-hours]')?.textContent).toBe('7h 30m');
    expect(container.querySelector('[data-records-count]')?.textContent).toBe('4 records');
  });

  it('asks for the hours of the punches\' dates while the punches are still coming, and uses that answer', async () => {
    seed();
    store.summary = seeded_summary();
    store.release = () => {};
    vi.mocked(get_hours_summary).mockClear();
    const { container } = render(Page, {});
    await waitFor(() => expect(get_hours_summary).toHaveBeenCalledWith('2025-03-10', '2025-03-11'));
    expect(container.querySelectorAll('[data-placeholder-row]')).toHaveLength(8);
    store.release!();
    await waitFor(() => expect(rows(container)).toEqual(['3', '1']));
    await waitFor(() => expect(container.querySelector('[data-summary-loading]')).toBeNull());
    expect(container.querySelector('[data-row-id="3"] [data-session-hours]')?.textContent).toBe('8h 0m');
    expect(get_hours_summary).toHaveBeenCalledTimes(1);
    expect(store.recalculations).toBe(0);
  });

  it("shows the engine's hours in the rows already drawn when the summary arrives after them", async () => {
    seed();
    const summary = seeded_summary() as { days: { minutes: number; hours: number }[] }[];
    Object.assign(summary[1].days[0], { minutes: 450, hours: 7.5 });
    let answer: (users: unknown[]) => void = () => {};
    vi.mocked(get_hours_summary).mockClear();
    vi.mocked(get_hours_summary).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve as typeof answer)));
    const { container } = render(Page, {});
    await waitFor(() => expect(rows(container)).toEqual(['3', '1']));
    expect(container.querySelector('[data-summary-loading]')).not.toBeNull();
    expect(container.querySelector('[data-row-id="3"] [data-session-hours]')?.textContent).toBe('8h 0m');
    store.summary = summary;
    answer(summary);
    await waitFor(() => expect(container.querySelector('[data-summary-loading]')).toBeNull());
    expect(container.querySelector('[data-row-id="3"] [data-session-hours]')?.textContent).toBe('7h 30m');
    expect(get_hours_summary).toHaveBeenCalledTimes(1);
  });

  it('registers its palette actions in order', async () => {
    seed();
    render(Page, {});
    await waitFor(() =>
      expect(page_action_registry.get('attendance').map((action) => action.id)).toEqual([
        'attendance-sync',
        'attendance-export',
        'attendance-import',
        'attendance-add-session',
        'attendance-record-absence',
        'attendance-hours',
        'attendance-approve-all',
        'attendance-print-hours',
        'attendance-edit-log',
      ]),
    );
  });

  it('runs one repair recalculation for an inconsistent summary and no second', async () => {
    seed();
    const day = { date: '2025-03-11', clock_in: '2025-03-11 09:00:00', clock_out: '2025-03-11 17:00:00', minutes: 0, missing_punch: false, record_ids: [3, 4], review_status: null };
    store.summary = [{ user_id: '8', name: 'Omar Said', days: [day] }];
    const { container } = render(Page, {});
    await waitFor(() => expect(rows(container)).toEqual(['3', '1']));
    await waitFor(() => expect(container.querySelector('[data-summary-loading]')).toBeNull());
    expect(store.recalculations).toBe(1);
  });

  it('picks a range with Shift+click and the keyboard, in Arabic right to left', async () => {
    seed();
    localStorage.setItem('morvanta-attendance-prefs', JSON.stringify({ viewMode: 'records' }));
    set_language('ar');
    const { container } = render(Page, {});
    const user = userEvent.setup();
    await waitFor(() => expect(rows(container)).toEqual(['4', '3', '2', '1']));
    expect(document.documentElement.dir).toBe('rtl');
    await user.keyboard('{Shift>}');
    await user.click(container.querySelector<HTMLElement>('[data-row-id="4"] span[role="cell"]:nth-child(3)')!);
    await user.click(container.querySelector<HTMLElement>('[data-row-id="2"] span[role="cell"]:nth-child(3)')!);
    await user.keyboard('{/Shift}');
    const selected = () => [...container.querySelectorAll<HTMLElement>('[data-row-id][aria-selected="true"]')].map((row) => row.dataset.rowId);
    expect(selected()).toEqual(['4', '3', '2']);
    // The keyboard: End reaches the last row, Enter toggles it.
    container.querySelector<HTMLElement>('[data-row-id="4"]')!.focus();
    await user.keyboard('{End}{Enter}');
    expect(selected()).toEqual(['4', '3', '2', '1']);
    expect(container.textContent).toContain('تسجيل خروج');
  });

  it("opens each row's actions menu for its own record, one after another", async () => {
    seed();
    localStorage.setItem('morvanta-attendance-prefs', JSON.stringify({ viewMode: 'records' }));
    const { container } = render(Page, {});
    const user = userEvent.setup();
    await waitFor(() => expect(rows(container)).toEqual(['4', '3', '2', '1']));
    for (const id of ['4', '2']) {
      await user.click(container.querySelector<HTMLElement>(`[data-row-id="${id}"] [aria-haspopup="menu"]`)!);
      const menu = await screen.findByRole('menu');
      expect(within(menu).getByRole('menuitem', { name: 'Delete' })).toBeTruthy();
      await waitFor(() => expect(document.activeElement?.closest('[role="menu"]')).toBe(menu));
      await user.keyboard('{Escape}');
      await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
      // The menu gives focus back to the row's own trigger.
      await waitFor(() => expect(document.activeElement?.closest('[data-row-id]')?.getAttribute('data-row-id')).toBe(id));
    }
  });

  it('drops a row\'s menu when a scroll shows another record in its element, and makes a menu for that record', async () => {
    seed();
    store.punches = Array.from({ length: 12 }, (_, i) => punch(12 - i, i % 2 ? '7' : '8', `2025-03-${String(20 - i).padStart(2, '0')} 09:00:00`));
    localStorage.setItem('morvanta-attendance-prefs', JSON.stringify({ viewMode: 'records' }));
    const { container } = render(Page, {});
    const user = userEvent.setup();
    await waitFor(() => expect(rows(container)).toEqual(['12', '11', '10', '9', '8', '7']));
    const element = container.querySelector<HTMLElement>('[data-row-id="12"]')!;
    await user.click(element.querySelector<HTMLElement>('[aria-haspopup="menu"]')!);
    await screen.findByRole('menu');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    // The row holding the focus keeps its record; the scroll here is the mouse's.
    (document.activeElement as HTMLElement).blur();
    const list = container.querySelector<HTMLElement>('[data-virtual-rows]')!;
    list.scrollTop = 8 * 48;
    list.dispatchEvent(new Event('scroll'));
    await waitFor(() => expect(rows(container)).toEqual(['10', '9', '8', '7', '6', '5', '4', '3', '2', '1']));
    // The element that showed record 12 shows another record, with that
    // record's plain trigger; its press makes a menu for the record shown.
    expect(element.isConnected).toBe(true);
    const shown = element.getAttribute('data-row-id');
    expect(shown).not.toBe('12');
    const trigger = element.querySelector<HTMLElement>('[aria-haspopup="menu"]')!;
    const name = element.querySelector('bdi')!.textContent!;
    expect(trigger.getAttribute('aria-label')).toBe(`Actions for ${name}`);
    expect(trigger.hasAttribute('data-state')).toBe(false);
    await user.click(trigger);
    await screen.findByRole('menu');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(document.activeElement?.closest('[data-row-id]')?.getAttribute('data-row-id')).toBe(shown));
    list.scrollTop = 0;
    list.dispatchEvent(new Event('scroll'));
    await waitFor(() => expect(rows(container)).toContain('12'));
    expect(container.querySelector('[data-row-id="12"] [aria-haspopup="menu"]')?.hasAttribute('data-state')).toBe(false);
  });

  it('switches views with the tabs by arrow keys, the next tab to the left in Arabic', async () => {
    seed();
    const { container, getByRole } = render(Page, {});
    const user = userEvent.setup();
    await waitFor(() => expect(rows(container)).toEqual(['3', '1']));
    getByRole('tab', { name: 'Sessions' }).focus();
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(getByRole('tab', { name: 'Hours' }).getAttribute('aria-selected')).toBe('true'));
    expect(container.querySelector('[data-view]')?.getAttribute('data-view')).toBe('hours');
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(rows(container)).toEqual(['4', '3', '2', '1']));
    expect(getByRole('tab', { name: 'Records' }).getAttribute('aria-selected')).toBe('true');
    cleanup();
    set_language('ar');
    const arabic = render(Page, {});
    await waitFor(() => expect(rows(arabic.container)).toEqual(['4', '3', '2', '1']));
    // Records is the last tab: the next one to the left wraps round to Sessions.
    arabic.getByRole('tab', { name: 'السجلات' }).focus();
    await user.keyboard('{ArrowLeft}');
    await waitFor(() => expect(rows(arabic.container)).toEqual(['3', '1']));
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(rows(arabic.container)).toEqual(['4', '3', '2', '1']));
  });

  it('opens the hours tab for an hours request made before it ran, and approves a day there', async () => {
    seed();
    store.summary = seeded_summary();
    request_attendance_hours();
    const { container, getByRole } = render(Page, {});
    await waitFor(() => expect(container.querySelector('[data-hours-card="7"]')).not.toBeNull());
    expect(container.querySelector('[data-view]')?.getAttribute('data-view')).toBe('hours');
    expect(getByRole('tab', { name: 'Hours' }).getAttribute('aria-selected')).toBe('true');
    const user = userEvent.setup();
    await user.click(container.querySelector('[data-hours-card="7"] [data-hours-card-toggle]') as HTMLElement);
    const approve = await waitFor(() => container.querySelector('[data-hours-day="2025-03-10"] [data-hours-approve]') as HTMLElement);
    await user.click(approve);
    expect(store.approvals).toEqual([{ ids: [1, 2], flag: 1 }]);
    await waitFor(() => expect(container.querySelector('[data-hours-day="2025-03-10"] [data-hours-status]')?.textContent?.trim()).toBe('Approved'));
    expect(toasts.at(-1)?.message).toBe('Approved day 10/03/2025');

    // A day's Annotate opens the annotation dialog on its first punch.
    await user.click(container.querySelector('[data-hours-day="2025-03-10"] [aria-label="Annotate"]') as HTMLElement);
    await waitFor(() => expect(document.querySelector('[role="dialog"]')?.textContent).toContain('Salma Haddad'));
  });

  it.each([
    { lone: 0, en: '0 exceptions', ar: 'الاستثناءات: 0' },
    { lone: 1, en: '1 exception', ar: 'استثناء واحد' },
    { lone: 2, en: '2 exceptions', ar: 'الاستثناءات: 2' },
  ])('reads "$en" on the exceptions strip, and the Arabic for it', async ({ lone, en, ar }) => {
    seed();
    // A clock-in with no clock-out on its day is a missing punch.
    for (let day = 0; day < lone; day += 1) store.punches.unshift(punch(10 + day, '7', `2025-03-1${3 + day} 09:00:00`));
    for (const [language, text] of [['en', en], ['ar', ar]]) {
      set_language(language);
      const { container } = render(Page, {});
      await waitFor(() => expect(container.querySelector('[data-exceptions-strip] span:last-child')?.textContent).toBe(text));
      cleanup();
    }
  });

  it('turns a search for "%_" into no matches, not an error', async () => {
    seed();
    const { container } = render(Page, { searchQuery: '%_' });
    await waitFor(() => expect(container.textContent).toContain('No matches for “%_”'));
    expect(toasts.filter((toast) => toast.type === 'error')).toEqual([]);
  });

  it('syncs the connected terminal itself when the shell offers no sync, in English and Arabic', async () => {
    window.__MORVANTA_TIMING__ = { syncRetryDelayMs: 0 };
    terminal_state.device_info = { serial: 'A1' } as typeof terminal_state.device_info;
    store.terminal_log = [
      { user_id: '7', timestamp: '2025-03-12 09:00:00', status: 1, punch: 0 },
      { user_id: '7', timestamp: '2025-03-14 17:00:00', status: 1, punch: 1 },
    ];
    const user = userEvent.setup();
    for (const [language, text] of [
      ['en', 'Synced 2 new records'],
      ['ar', 'تمت المزامنة، السجلات الجديدة: 2'],
    ]) {
      seed();
      set_language(language);
      store.terminal_reads = 0;
      store.recalculated = [];
      const { container } = render(Page, { connected: true });
      await waitFor(() => expect(rows(container)).toEqual(['3', '1']));
      await waitFor(() => expect(container.querySelector('[data-summary-loading]')).toBeNull());
      store.recalculated = [];
      await user.click(container.querySelector<HTMLElement>('[data-sync-button]')!);
      await waitFor(() => expect(toasts.at(-1)?.message).toBe(text));
      expect(toasts.at(-1)?.type).toBe('success');
      // The first read timed out; the second was stored under the terminal's
      // serial and the dates it spans were recalculated.
      expect(store.terminal_reads).toBe(2);
      expect(store.stored.at(-1)).toEqual({ count: 2, serial: 'A1' });
      expect(store.recalculated[0]).toEqual({ fromDate: '2025-03-12', toDate: '2025-03-14', userId: null });
      expect(terminal_state.sync_busy).toBe(false);
      cleanup();
    }
    terminal_state.device_info = null;
    delete window.__MORVANTA_TIMING__;
  });
});
