// @vitest-environment jsdom
// The shell mounted with fixture pages over a stand-in backend and updater.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { backend, fake_invoke } from './testing/fake_backend';

vi.mock('../lib/transport', async () => ({ invoke: (await import('./testing/fake_backend')).fake_invoke }));

import { install_browser_stubs } from '../lib/components/testing';
import { current_language, set_language } from '../lib/i18n';
import { request_attendance_hours, switch_page, toasts } from '../lib/shell';
import type { PageSource } from '../lib/shell/navigation.svelte';
import { shell_state } from '../lib/shell/shell_state.svelte';
import type { UpdaterClient } from '../lib/shell/update.svelte';
import type { AppSettings } from '../lib/workspace_settings.svelte';
import { note_backend_call } from '../lib/write_stamp';
import { app_window } from './app_window';
import Shell from './Shell.svelte';
import FixturePage from './testing/FixturePage.svelte';
import IntentPage from './testing/IntentPage.svelte';
import { applied } from './testing/intent_log';
import PropsProbePage from './testing/PropsProbePage.svelte';
import { probe_runs } from './testing/props_probe_log';
import RereadProbePage from './testing/RereadProbePage.svelte';
import { rereads } from './testing/reread_log';
import ThrowingPage from './testing/ThrowingPage.svelte';

beforeAll(install_browser_stubs);

const no_update: UpdaterClient = { check: async () => null };

function loader(component = FixturePage) {
  return vi.fn(async () => component);
}

function standard_pages(): PageSource[] {
  return [
    { id: 'dashboard', component: FixturePage },
    { id: 'attendance', load: loader(IntentPage) },
    { id: 'users', load: loader() },
    { id: 'device', load: loader() },
  ];
}

async function start(pages: PageSource[] = standard_pages(), updater: UpdaterClient = no_update) {
  const view = render(Shell, { pages, updater });
  await screen.findByTestId('workspace');
  return view;
}

const page_section = (id: string) => document.querySelector<HTMLElement>(`section[data-page="${id}"]`);
const area = () => document.getElementById('page-area')!;
const entry = (id: string) => document.querySelector<HTMLButtonElement>(`[data-page-entry="${id}"]`)!;

// Settles the promises of a start-up or a switch: loaders, reads, then the DOM.
async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

beforeEach(() => {
  backend.reset();
  applied.length = 0;
  localStorage.clear();
  // The welcome dialog of a first start would cover every page here.
  localStorage.setItem('morvanta-onboarded', '1');
  Object.defineProperty(window, 'innerWidth', { value: 1400, configurable: true, writable: true });
});
afterEach(() => {
  vi.restoreAllMocks();
  set_language('en');
});

describe('start-up', () => {
  it('reads the text size before it takes the language', async () => {
    const order: string[] = [];
    const getItem = Storage.prototype.getItem;
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(function (this: Storage, key: string) {
      if (key === 'morvanta-text-size') order.push('text size');
      return getItem.call(this, key);
    });
    vi.spyOn(navigator, 'language', 'get').mockImplementation(() => {
      order.push('language');
      return 'en-US';
    });
    localStorage.setItem('morvanta-text-size', 'large');
    await start();
    expect(order.slice(0, 2)).toEqual(['text size', 'language']);
    expect(document.documentElement.getAttribute('data-text-size')).toBe('large');
  });

  it('shows the loading screen until the saved state is read, then the workspace', async () => {
    const release = backend.hold_reads_of('FROM app_settings');
    render(Shell, { pages: standard_pages(), updater: no_update });
    await settle();
    expect(screen.getByTestId('loading-screen').getAttribute('role')).toBe('status');
    expect(screen.getByText('MorvantaTime')).toBeTruthy();
    release();
    await screen.findByTestId('workspace');
  });

  it("sends the start page's reads with the saved settings, the punch read once they are answered, then the other pages' code", async () => {
    backend.settings = [{ shift_start: '07:30' }];
    backend.punches = [{ id: 1, timestamp: '2026-12-01 08:00:00', user_id: '7', punch: 0, punch_label: '', source: 'device' }];
    fake_invoke.mockClear();
    let answered!: () => void;
    const read_ahead = vi.fn((_settings: AppSettings) => new Promise<void>((resolve) => (answered = resolve)));
    const pages = standard_pages();
    render(Shell, { pages, updater: no_update, read_ahead });
    await settle();
    // The punch read waits until the start page's reads are answered.
    const punch_reads = () => fake_invoke.mock.calls.filter(([, args]) => String(args?.query ?? '').includes('FROM attendance'));
    expect(punch_reads()).toHaveLength(0);
    answered();
    await screen.findByTestId('workspace');
    await settle();
    expect(read_ahead).toHaveBeenCalledOnce();
    expect(read_ahead.mock.calls[0][0]).toMatchObject({ shift_start: '07:30' });
    const order_of = (wanted: (name: string, query: string) => boolean) => {
      const at = fake_invoke.mock.calls.findIndex(([name, args]) => wanted(name, String(args?.query ?? '')));
      expect(at).toBeGreaterThanOrEqual(0);
      return fake_invoke.mock.invocationCallOrder[at];
    };
    const settings_read = order_of((name, query) => query.includes('FROM app_settings'));
    const punch_read = order_of((name, query) => query.includes('FROM attendance'));
    const reads_ahead = read_ahead.mock.invocationCallOrder[0];
    expect(settings_read).toBeLessThan(reads_ahead);
    expect(reads_ahead).toBeLessThan(punch_read);
    for (const later of [order_of((name) => name === 'check_kill_switch_cmd'), vi.mocked(pages[1].load!).mock.invocationCallOrder[0]]) {
      expect(later).toBeGreaterThan(punch_read);
    }
  });

  it('asks for the start-up warning only after both reads succeed, and opens in every case', async () => {
    backend.warning = 'The stored database could not be decrypted; it was kept beside the new one.';
    backend.settings = new Error('no such table: app_settings');
    await start();
    expect(backend.called('get_startup_warning')).toHaveLength(0);
    expect(shell_state.ready).toBe(true);
  });

  it('shows the start-up warning unchanged as a warning', async () => {
    backend.warning = '<b>kept</b> the old file';
    await start();
    await settle();
    expect(toasts.map((t) => [t.message, t.type, t.duration])).toEqual([['<b>kept</b> the old file', 'warning', 4000]]);
  });

  it.each([
    ['a row with an address', [{ ip: '10.0.0.5', port: 4370, password: 0, locale: 'ar' }], 'ar'],
    ['a row with an empty address', [{ ip: '', port: 4370, password: 0, locale: 'ar' }], 'en'],
    ['no row', [], 'en'],
  ])('takes the saved language only from %s', async (_name, rows, language) => {
    backend.connection = rows;
    await start();
    expect(current_language()).toBe(language);
    expect(document.documentElement.dir).toBe(language === 'ar' ? 'rtl' : 'ltr');
  });

  it.each([
    ['with its reason', { blocked: true, reason: 'Version <i>3.0.0</i> has a payroll fault' }, 'Version <i>3.0.0</i> has a payroll fault'],
    ['without a reason', { blocked: true, reason: null }, 'This version has been blocked. Please update.'],
  ])('shows the blocked screen %s', async (_name, answer, text) => {
    backend.kill_switch = answer;
    render(Shell, { pages: standard_pages(), updater: no_update });
    await screen.findByTestId('blocked-screen');
    expect(screen.getByTestId('blocked-reason').textContent).toBe(text);
    expect(screen.getByRole('alert').textContent).toContain('App Blocked');
    expect(screen.queryByTestId('workspace')).toBeNull();
    expect(backend.called('check_kill_switch_cmd')[0].args).toEqual({ product: 'morvantatime', version: 'v3.0.0' });
  });

  it('replaces the workspace when the block arrives after it showed', async () => {
    let answer!: (value: unknown) => void;
    backend.kill_switch = new Promise((resolve) => (answer = resolve));
    await start();
    answer({ blocked: true });
    await screen.findByTestId('blocked-screen');
    expect(screen.queryByTestId('workspace')).toBeNull();
  });

  it('shows a rejection nothing caught as an error notification', async () => {
    await start();
    const event = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(event, 'reason', { value: 'connect: os error 111' });
    window.dispatchEvent(event);
    expect(toasts.at(-1)).toMatchObject({ type: 'error', message: 'Connection refused. Check the IP address and ensure the device is powered on.' });
  });
});

describe('after the window loaded a stopped page again', () => {
  afterEach(() => history.replaceState(null, '', '/'));

  it.each([
    ['English', [], 'The window stopped working and was loaded again. Anything you had not saved yet may need to be entered again.'],
    ['the saved Arabic', [{ ip: '10.0.0.5', port: 4370, password: 0, locale: 'ar' }],
      'توقفت النافذة عن العمل فأُعيد تحميلها. قد تحتاج إلى إدخال ما لم يُحفظ بعد مرة أخرى.'],
  ])('says so in %s and takes the flag out of the address', async (_name, rows, text) => {
    history.replaceState(null, '', '/index.html?recovered=1');
    backend.connection = rows;
    await start();
    await settle();
    expect(toasts.map((t) => [t.message, t.type, t.duration])).toEqual([[text, 'warning', 10000]]);
    expect(location.pathname + location.search).toBe('/index.html');
  });

  it('says nothing on an ordinary start', async () => {
    history.replaceState(null, '', '/index.html');
    await start();
    await settle();
    expect(toasts).toEqual([]);
  });
});

describe('pages', () => {
  it('loads each page once, at start', async () => {
    const pages = standard_pages();
    await start(pages);
    await settle();
    for (const page of pages.slice(1)) expect(page.load).toHaveBeenCalledTimes(1);
    switch_page('users');
    switch_page('dashboard');
    switch_page('users');
    await settle();
    for (const page of pages.slice(1)) expect(page.load).toHaveBeenCalledTimes(1);
  });

  it('logs a chunk that fails to load and leaves its page empty', async () => {
    const failure = new Error('network down');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await start([{ id: 'dashboard', component: FixturePage }, { id: 'payroll', load: () => Promise.reject(failure) }]);
    await settle();
    expect(log).toHaveBeenCalledWith('Failed to load page chunk for "payroll"', failure);
    await fireEvent.click(entry('payroll'));
    await settle();
    expect(entry('payroll').getAttribute('aria-current')).toBe('page');
    expect(page_section('payroll')).toBeNull();
    expect(page_section('dashboard')!.hidden).toBe(true);
  });

  it('shows a page that throws in the error view; the sidebar still works and Reload reloads', async () => {
    const reload = vi.spyOn(app_window, 'reload').mockImplementation(() => {});
    await start([{ id: 'dashboard', component: FixturePage }, { id: 'users', load: loader(ThrowingPage) }]);
    await settle();
    await fireEvent.click(entry('users'));
    await settle();
    const alert = within(page_section('users')!).getByRole('alert');
    expect(alert.textContent).toContain('Error loading view');
    expect(screen.getByTestId('view-error-message').textContent).toBe('the <b>ledger</b> is unreadable');
    await fireEvent.click(entry('dashboard'));
    await settle();
    expect(page_section('dashboard')!.hidden).toBe(false);
    expect(page_section('users')!.hidden).toBe(true);
    await fireEvent.click(entry('users'));
    await fireEvent.click(within(page_section('users')!).getByRole('button', { name: 'Reload App' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('keeps a typed value and the scroll position across a round trip', async () => {
    await start();
    await settle();
    const input = within(page_section('dashboard')!).getByTestId('fixture-input') as HTMLInputElement;
    await fireEvent.input(input, { target: { value: 'late again' } });
    area().scrollTop = 420;
    switch_page('users');
    await settle();
    expect(area().scrollTop).toBe(0);
    area().scrollTop = 90;
    switch_page('dashboard');
    await settle();
    expect(area().scrollTop).toBe(420);
    expect((within(page_section('dashboard')!).getByTestId('fixture-input') as HTMLInputElement).value).toBe('late again');
    switch_page('users');
    await settle();
    expect(area().scrollTop).toBe(90);
  });

  it('starts on the first page when there is no dashboard, and on nothing without pages', async () => {
    const first = await start([{ id: 'users', load: loader() }, { id: 'settings', load: loader() }]);
    await settle();
    expect(entry('users').getAttribute('aria-current')).toBe('page');
    expect(page_section('users')).not.toBeNull();
    first.unmount();
    await start([]);
    expect(area().children).toHaveLength(0);
    expect(screen.getByRole('navigation').querySelectorAll('button')).toHaveLength(0);
    switch_page('dashboard');
    expect(area().children).toHaveLength(0);
  });

  it('gives a missing page no entry and ignores a switch to it', async () => {
    await start();
    expect(entry('payroll')).toBeNull();
    switch_page('payroll');
    await settle();
    expect(entry('dashboard').getAttribute('aria-current')).toBe('page');
    // The Manage label stands before the first existing page of its section.
    const labels = [...screen.getByRole('navigation').querySelectorAll('li[role=presentation]')].map((li) => li.textContent?.trim());
    expect(labels).toEqual(['Workspace', 'Manage']);
    const items = [...screen.getByRole('navigation').querySelectorAll('li')].map((li) => li.textContent?.trim());
    expect(items).toEqual(['Workspace', 'Dashboard', 'Attendance', 'Employees', 'Manage', 'Device']);
  });
});

describe('page properties', () => {
  it("re-runs a page's effect only when a property it reads changes", async () => {
    probe_runs.length = 0;
    await start([
      { id: 'dashboard', component: PropsProbePage },
      { id: 'users', load: loader() },
    ]);
    await settle();
    const runs = probe_runs.length;
    expect(probe_runs.at(-1)).toEqual({ active: true, key: shell_state.data_refresh_key });
    // Other properties of the page change: the badge count, the cached counts.
    await act(() => {
      shell_state.anomaly_count += 3;
      shell_state.cached_counts = { records: 7, users: 2, lastSync: null };
    });
    expect(probe_runs.length).toBe(runs);
    // Its own change still reaches it, and so does leaving the page.
    await act(() => (shell_state.data_refresh_key += 1));
    expect(probe_runs.length).toBe(runs + 1);
    await act(() => switch_page('users'));
    expect(probe_runs.at(-1)).toEqual({ active: false, key: shell_state.data_refresh_key });
  });
});

describe('a page shown again', () => {
  async function start_probe(): Promise<void> {
    rereads.length = 0;
    await start([
      { id: 'dashboard', component: RereadProbePage },
      { id: 'users', load: loader() },
      { id: 'device', load: loader() },
    ]);
    await settle();
  }

  async function show(id: 'dashboard' | 'users' | 'device'): Promise<void> {
    await act(() => switch_page(id));
    await settle();
  }

  // [what happened while it was hidden, what read its stored data again]
  it.each([
    ['reads only: nothing', () => note_backend_call('plugin:sql|select'), []],
    ['a write: the page and the view within it', () => note_backend_call('plugin:sql|execute'), ['page', 'view']],
    ['a data reload of the shell: the page and the view', () => (shell_state.data_refresh_key += 1), ['page', 'view']],
  ])('%s', async (_, happen, read_again) => {
    await start_probe();
    await show('users');
    happen();
    // Another switch while it stays hidden keeps the change to be read.
    await show('device');
    await show('dashboard');
    expect([...rereads].sort()).toEqual(read_again);
    // The same change is read once: shown again with nothing new between, nothing.
    await show('users');
    await show('dashboard');
    expect([...rereads].sort()).toEqual(read_again);
  });

  it('reads nothing again for a change made while it showed', async () => {
    await start_probe();
    note_backend_call('plugin:sql|execute');
    await act(() => (shell_state.data_refresh_key += 1));
    await show('users');
    await show('dashboard');
    expect(rereads).toEqual([]);
  });
});

describe('intents', () => {
  it('applies an intent raised before its page mounted, once, on mount', async () => {
    await start();
    await settle();
    request_attendance_hours();
    expect(applied).toEqual([]);
    switch_page('attendance');
    await settle();
    switch_page('dashboard');
    switch_page('attendance');
    await settle();
    expect(applied).toEqual([{ mode: 'hours', anomalies: null }]);
  });
});

describe('sidebar badges', () => {
  const punch = (id: number, user_id: string, timestamp: string, punch: number, device_serial: string) => ({
    id,
    user_id,
    timestamp,
    punch,
    device_serial,
    deleted_at: null,
  });

  it('counts anomalies and pending reviews, and hides a count of 0', async () => {
    backend.punches = [
      // The same check-out read from two terminals.
      punch(1, '7', '2026-11-02 09:00:00', 0, 'SER-A'),
      punch(2, '7', '2026-11-02 17:00:00', 1, 'SER-A'),
      punch(3, '7', '2026-11-02 17:00:00', 1, 'SER-B'),
      // A check-in whose day closed long ago without a check-out.
      punch(4, '9', '2026-11-03 09:00:00', 0, 'SER-A'),
    ];
    backend.reviews = [{ review_status: 'PENDING' }, { review_status: 'APPROVED' }];
    await start();
    await settle();
    expect(screen.getByTestId('badge-anomalies').textContent).toBe('3');
    expect(screen.getByTestId('badge-anomalies').title).toBe('3 anomalies');
    expect(screen.getByTestId('badge-pending').textContent).toBe('1');
    expect(screen.getByTestId('badge-pending').title).toBe('1 pending review');
    const today = new Date().toISOString().slice(0, 10);
    expect(backend.called('get_pending_review_sessions')[0].args).toEqual({ startDate: today, endDate: today, employeeId: null });
  });

  // 22:00 and 06:00 the next morning: 06:00 lies in no business day of the
  // default settings. The planned night shift joins them as the records page
  // does; without it, or when the plan cannot be read, both punches count.
  const night = {
    date: '2026-11-06',
    user_id: 41,
    shift_id: 3,
    name: 'Night',
    color: '#334155',
    start_time: '22:00',
    end_time: '06:00',
    status: 'PUBLISHED',
    source: 'TEMPLATE',
    note: null,
    override_id: null,
  };
  it.each([
    { name: 'a night shift joins them', shifts: [night], count: null },
    { name: 'a day shift leaves both open', shifts: [{ ...night, start_time: '08:00', end_time: '17:00' }], count: '2' },
    { name: 'no plan leaves both open', shifts: new Error('no calendar'), count: '2' },
  ])('pairs a night by the planned shifts: $name', async ({ shifts, count }) => {
    backend.employees = [{ uid: 41, user_id: '7', name: 'Nadia' }];
    backend.punches = [punch(1, '7', '2026-11-06 22:00:00', 0, 'SER-A'), punch(2, '7', '2026-11-07 06:00:00', 1, 'SER-A')];
    backend.shifts = shifts;
    await start();
    await settle();
    expect(screen.queryByTestId('badge-anomalies')?.textContent ?? null).toBe(count);
    // The punches' dates, and as far around them as a shift's window reaches.
    expect(backend.called('get_shift_calendar_range')[0].args).toEqual({ from: '2026-11-02', to: '2026-11-11', userIds: null });
  });

  it('shows no badge at 0', async () => {
    backend.reviews = [{ review_status: 'APPROVED' }];
    await start();
    await settle();
    expect(screen.queryByTestId('badge-anomalies')).toBeNull();
    expect(screen.queryByTestId('badge-pending')).toBeNull();
  });

  it('keeps the last review count when a recount fails', async () => {
    const { recount_pending_reviews } = await import('../lib/shell/data_load');
    backend.reviews = [{ review_status: 'PENDING' }];
    await start();
    await settle();
    expect(shell_state.pending_review_count).toBe(1);
    backend.reviews = new Error('DB connection failed: unable to open database file');
    await recount_pending_reviews();
    expect(shell_state.pending_review_count).toBe(1);
    expect(screen.getByTestId('badge-pending').textContent).toBe('1');
  });
});

describe('sidebar', () => {
  it.each([
    [1100, 'true'],
    [1101, 'false'],
  ])('at a window %i px wide starts collapsed: %s', async (width, collapsed) => {
    window.innerWidth = width;
    await start();
    expect(screen.getByTestId('sidebar').dataset.collapsed).toBe(collapsed);
  });

  it('follows the window until the user toggles it', async () => {
    await start();
    const sidebar = screen.getByTestId('sidebar');
    window.innerWidth = 1000;
    await fireEvent(window, new Event('resize'));
    expect(sidebar.dataset.collapsed).toBe('true');
    await fireEvent.click(screen.getByRole('button', { name: 'Expand sidebar' }));
    expect(sidebar.dataset.collapsed).toBe('false');
    window.innerWidth = 900;
    await fireEvent(window, new Event('resize'));
    expect(sidebar.dataset.collapsed).toBe('false');
  });

  it('names collapsed entries with their counts and keeps the footer inert', async () => {
    window.innerWidth = 1000;
    backend.reviews = [{ review_status: 'PENDING' }];
    await start();
    await settle();
    expect(entry('attendance').getAttribute('aria-label')).toBe('Attendance · 1 pending review');
    expect(screen.getByTestId('dot-pending')).toBeTruthy();
    expect(screen.queryByTestId('dot-anomalies')).toBeNull();
    const footer = screen.getByTestId('sidebar-footer');
    expect(footer.hidden).toBe(true);
    expect(footer.inert || footer.hasAttribute('inert')).toBe(true);
    // Collapsed entries still lead to their pages, by pointer and by key.
    await fireEvent.click(entry('users'));
    expect(entry('users').getAttribute('aria-current')).toBe('page');
    entry('users').focus();
    await fireEvent.keyDown(entry('users'), { key: 'End' });
    await settle();
    expect(entry('device').getAttribute('aria-current')).toBe('page');
  });

  it('moves along the entries with the arrow keys, Home and End, one tab stop', async () => {
    await start();
    const stops = () => [...document.querySelectorAll('[data-page-entry]')].filter((b) => b.getAttribute('tabindex') === '0');
    expect(stops()).toEqual([entry('dashboard')]);
    entry('dashboard').focus();
    const press = async (key: string, expected: string) => {
      await fireEvent.keyDown(document.activeElement!, { key });
      await settle();
      expect(document.activeElement).toBe(entry(expected));
      expect(entry(expected).getAttribute('aria-current')).toBe('page');
      expect(stops()).toEqual([entry(expected)]);
    };
    await press('ArrowUp', 'device');
    await press('ArrowDown', 'dashboard');
    await press('ArrowDown', 'attendance');
    await press('End', 'device');
    await press('ArrowDown', 'dashboard');
    await press('Home', 'dashboard');
  });

  it('offers Sync now only while connected, Syncing... during a sync', async () => {
    const { terminal_state } = await import('../lib/shell');
    await start();
    expect(screen.queryByTestId('sync-now')).toBeNull();
    terminal_state.connected = true;
    await tick();
    expect(screen.getByTestId('sync-now').textContent?.trim()).toBe('Sync now');
    terminal_state.sync_busy = true;
    await tick();
    const busy = screen.getByTestId('sync-now') as HTMLButtonElement;
    expect(busy.textContent?.trim()).toBe('Syncing...');
    expect(busy.disabled).toBe(true);
  });

  it('switches the language at once and keeps a saved terminal in the row', async () => {
    backend.connection = [{ ip: '10.0.0.5', port: 4371, password: 1234, locale: 'en' }];
    await start();
    await fireEvent.click(screen.getByRole('button', { name: 'العربية' }));
    expect(document.documentElement.dir).toBe('rtl');
    expect(screen.getByRole('button', { name: 'العربية' }).getAttribute('aria-pressed')).toBe('true');
    await settle();
    expect(backend.called('plugin:sql|execute').at(-1)!.args.values).toEqual(['10.0.0.5', 4371, 1234, 'ar']);
  });
});

describe('skip link', () => {
  it('puts the focus on the page area without scrolling', async () => {
    await start();
    const focus = vi.spyOn(area(), 'focus');
    await fireEvent.click(screen.getByRole('link', { name: 'Skip to content' }));
    expect(focus).toHaveBeenCalledWith({ preventScroll: true });
    expect(document.activeElement).toBe(area());
  });
});
