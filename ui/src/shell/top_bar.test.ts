// @vitest-environment jsdom
// The top bar in the shell, with fixture pages whose rows the search leads to.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/svelte';
import { backend } from './testing/fake_backend';

vi.mock('../lib/transport', async () => ({ invoke: (await import('./testing/fake_backend')).fake_invoke }));

import { install_browser_stubs } from '../lib/components/testing';
import { set_language } from '../lib/i18n';
import { page_search_intent, palette_state, switch_page, terminal_state, type PageId } from '../lib/shell';
import type { PageSource } from '../lib/shell/navigation.svelte';
import { navigation } from '../lib/shell/navigation.svelte';
import { recent_searches_key, search_state } from '../lib/shell/search.svelte';
import { shell_state } from '../lib/shell/shell_state.svelte';
import Shell from './Shell.svelte';
import FixturePage from './testing/FixturePage.svelte';
import { fixture_rows } from './testing/fixture_rows';
import RowsPage from './testing/RowsPage.svelte';
import { chip_shows_connected_word, sync_chip, type ChipFlags } from './top_bar';

beforeAll(install_browser_stubs);

const long_name = 'Abdulrahman Mohammed Al-Sayegh Haddad';
const employees = [
  { uid: 1, user_id: '101', name: long_name, department: 'Sales', email: null, phone: '' },
  { uid: 2, user_id: '202', name: 'Omar Nasser', department: null, email: null, phone: '' },
  { uid: 3, user_id: '303', name: 'Layla <img src=x onerror=alert(1)>', department: null, email: null, phone: '' },
];
const punches = [
  { id: 11, user_id: '101', timestamp: '2026-03-01 08:00:00', punch_label: 'Check In' },
  { id: 12, user_id: '202', timestamp: '2026-03-01 08:05:00', punch_label: 'Check In' },
];

function pages(ids: PageId[] = ['dashboard', 'attendance', 'users', 'device']): PageSource[] {
  return ids.map((id) => ({ id, component: id === 'dashboard' ? FixturePage : RowsPage }));
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

// The shell with its first data load done, then clock under the test's hand.
async function start(ids?: PageId[]) {
  render(Shell, { pages: pages(ids), updater: { check: async () => null } });
  await screen.findByTestId('workspace');
  await settle();
  vi.useFakeTimers();
}

const box = () => screen.getByRole('combobox', { name: 'Search' }) as HTMLInputElement;
const options = () => screen.queryAllByRole('option');
const active_label = () => options().find((node) => node.getAttribute('aria-selected') === 'true')?.textContent;

async function type(text: string) {
  await fireEvent.input(box(), { target: { value: text } });
}

async function search(text: string) {
  await type(text);
  await act(() => vi.advanceTimersByTime(80));
}

beforeEach(() => {
  backend.reset();
  backend.punches = punches;
  backend.employees = employees;
  fixture_rows.list = [
    { key: 'u1', user_id: '1', text: 'row of 101' },
    { key: 'u2', user_id: '2', text: 'row of 202' },
  ];
  localStorage.clear();
  // The welcome dialog of a first start would cover the top bar.
  localStorage.setItem('morvanta-onboarded', '1');
  Object.defineProperty(window, 'innerWidth', { value: 1400, configurable: true, writable: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  set_language('en');
});

// The first mount compiles the overlay kit; a busy machine needs more than the default.
describe('search box', { timeout: 20_000 }, () => {
  it('shows only while the attendance or employee page exists', async () => {
    await start(['dashboard', 'settings']);
    expect(screen.queryByRole('combobox', { name: 'Search' })).toBeNull();
    expect(screen.getByTestId('breadcrumb').textContent).toContain('Dashboard');
  });

  it('searches once, 80 ms after the last key, and hands the text to the pages', async () => {
    await start();
    await type('O');
    await act(() => vi.advanceTimersByTime(50));
    await type('Om');
    await act(() => vi.advanceTimersByTime(79));
    expect(search_state.query).toBe('');
    expect(shell_state.search_query).toBe('');
    await act(() => vi.advanceTimersByTime(1));
    expect(search_state.query).toBe('Om');
    expect(shell_state.search_query).toBe('Om');
    expect(options()[0].textContent).toContain('Omar Nasser');
    expect(screen.getByTestId('search-live').textContent?.trim()).toBe(`${options().length} results found`);
  });

  it('moves with ↓ ↑ in the box and Tab, Shift+Tab in the list, wrapping both ways', async () => {
    await start();
    await search('0');
    const count = options().length;
    expect(count).toBeGreaterThan(2);
    const labels = options().map((node) => node.textContent);
    expect(active_label()).toBe(labels[0]);
    await fireEvent.keyDown(box(), { key: 'ArrowUp' });
    expect(active_label()).toBe(labels[count - 1]);
    await fireEvent.keyDown(box(), { key: 'ArrowDown' });
    expect(active_label()).toBe(labels[0]);
    const list = screen.getByRole('listbox', { name: 'Search attendance' });
    await fireEvent.keyDown(list, { key: 'Tab' });
    expect(active_label()).toBe(labels[1]);
    await fireEvent.keyDown(list, { key: 'Tab', shiftKey: true });
    await fireEvent.keyDown(list, { key: 'Tab', shiftKey: true });
    expect(active_label()).toBe(labels[count - 1]);
  });

  it('Enter takes the user to the row: Users current, box empty, label cut to 30 for the pages\' search, row in the middle and pulsing', async () => {
    await start();
    const scrolled: Array<[string | null, ScrollIntoViewOptions | boolean | undefined]> = [];
    vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (this: Element, options) {
      scrolled.push([this.getAttribute('data-user-id'), options]);
    });
    await search('101');
    expect(options()[0].textContent).toContain(long_name);
    await fireEvent.keyDown(box(), { key: 'Enter' });
    expect(navigation.current).toBe('users');
    expect(box().value).toBe('');
    expect(search_state).toMatchObject({ open: false, query: '', results: [] });
    // The label goes to the pages' own search fields; no hidden shell filter stays.
    expect(shell_state.search_query).toBe('');
    expect(page_search_intent.label).toBe(long_name.slice(0, 30));
    await act(() => vi.advanceTimersByTime(99));
    const row = document.querySelector('section[data-page="users"] [data-user-id="1"]')!;
    expect(row.classList.contains('search-highlight')).toBe(false);
    await act(() => vi.advanceTimersByTime(1));
    expect(scrolled.filter(([id]) => id === '1')).toEqual([['1', { behavior: 'smooth', block: 'center' }]]);
    expect(row.classList.contains('search-highlight')).toBe(true);
    expect(document.querySelector('section[data-page="users"] [data-testid="page-query"]')?.textContent).toBe('');
    await act(() => vi.advanceTimersByTime(2499));
    expect(row.classList.contains('search-highlight')).toBe(true);
    await act(() => vi.advanceTimersByTime(1));
    expect(row.classList.contains('search-highlight')).toBe(false);
    expect(JSON.parse(localStorage.getItem(recent_searches_key)!)).toEqual([{ id: 1, category: 'user' }]);
  });

  it('a row still missing after 100 ms changes nothing', async () => {
    fixture_rows.list = [];
    await start();
    const scroll = vi.spyOn(Element.prototype, 'scrollIntoView');
    await search('Omar');
    await fireEvent.keyDown(box(), { key: 'Enter' });
    await act(() => vi.advanceTimersByTime(3000));
    expect(scroll).not.toHaveBeenCalled();
    expect(document.querySelector('.search-highlight')).toBeNull();
    expect(navigation.current).toBe('users');
  });

  it('shows names as text with the typed terms marked', async () => {
    await start();
    await search('Layla');
    const first = options()[0];
    expect(first.querySelector('img')).toBeNull();
    expect(first.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(first.querySelector('mark')?.textContent).toBe('Layla');
    expect(first.getAttribute('aria-label')).toContain('Layla <img');
  });

  it.each([
    ['attendance', 'Search by employee name, number, date or punch type.'],
    ['users', 'Search by name, employee number, department or email.'],
    ['dashboard', 'Try a different spelling or fewer words.'],
  ] as const)('without matches on %s shows the page hint and "New search" closes', async (page, hint) => {
    await start();
    await act(() => switch_page(page));
    await search('zzqqxxvv');
    const view = screen.getByTestId('search-no-results');
    expect(view.textContent).toContain('No matches for “zzqqxxvv”');
    expect(view.textContent).toContain(hint);
    await fireEvent.click(screen.getByRole('button', { name: 'New search' }));
    expect(screen.queryByTestId('search-dropdown')).toBeNull();
  });

  it('focusing the empty box shows recent entries; "Clear all" empties them and closes', async () => {
    localStorage.setItem(recent_searches_key, JSON.stringify([{ id: 2, category: 'user' }, { id: 12, category: 'attendance' }]));
    const { load_recent_searches } = await import('../lib/shell/search.svelte');
    load_recent_searches();
    await start();
    await fireEvent.focus(box());
    expect(screen.getByTestId('search-dropdown').textContent).toContain('Recent');
    expect(options().map((node) => node.textContent?.includes('Omar Nasser'))).toEqual([true, true]);
    await fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    expect(screen.queryByTestId('search-dropdown')).toBeNull();
    expect(localStorage.getItem(recent_searches_key)).toBe('[]');
    await fireEvent.blur(box());
    await fireEvent.focus(box());
    expect(screen.queryByTestId('search-dropdown')).toBeNull();
  });

  it('Escape closes and returns the focus to the box; a click outside closes', async () => {
    await start();
    await search('Omar');
    screen.getByRole('listbox').focus();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(search_state.open).toBe(false);
    expect(document.activeElement).toBe(box());
    await fireEvent.keyDown(box(), { key: 'ArrowDown' });
    expect(search_state.open).toBe(true);
    await fireEvent.pointerDown(screen.getByTestId('breadcrumb'));
    expect(search_state.open).toBe(false);
  });

  it('the clear button empties the box and the filter; the hint button opens the palette', async () => {
    await start();
    await search('Omar');
    await fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(box().value).toBe('');
    expect(shell_state.search_query).toBe('');
    expect(search_state).toMatchObject({ open: false, query: '', results: [] });
    await fireEvent.click(screen.getByRole('button', { name: 'Open command palette' }));
    expect(palette_state.is_open).toBe(true);
  });
});

// The first mount compiles the overlay kit; a busy machine needs more than the default.
describe('sync status chip', { timeout: 20_000 }, () => {
  const idle: ChipFlags = { connected: false, connecting: false, auto_connecting: false, sync_busy: false, sync_status: 'idle' };

  it.each([
    ['nothing', {}, 'device.status.disconnected', 'muted'],
    ['connecting', { connecting: true }, 'device.connect.connecting', 'muted'],
    ['auto-connecting', { auto_connecting: true }, 'device.connect.connecting', 'muted'],
    ['connected', { connected: true }, 'dashboard.stat.connected', 'success'],
    ['connected and ready', { connected: true, sync_status: 'ready' }, 'sync.status.ready', 'success'],
    ['ready but not connected', { sync_status: 'ready' }, 'device.status.disconnected', 'muted'],
    ['attention', { connected: true, sync_status: 'attention' }, 'sync.status.attention', 'warning'],
    ['busy', { connected: true, sync_busy: true, sync_status: 'attention' }, 'sync.status.busy', 'warning'],
    ['busy while connecting', { connecting: true, sync_busy: true }, 'sync.status.busy', 'muted'],
  ] as const)('%s', (_name, flags, key, tone) => {
    expect(sync_chip({ ...idle, ...flags })).toEqual({ key, tone });
  });

  it.each([
    [{ connected: true, sync_busy: true }, true, true],
    [{ connected: true, sync_status: 'ready' as const }, true, true],
    [{ connected: true }, true, false],
    [{ connected: true, sync_busy: true }, false, false],
    [{ sync_busy: true }, true, false],
  ])('the word beside the dot for %j in a wide window %s: %s', (flags, wide, shown) => {
    expect(chip_shows_connected_word({ ...idle, ...flags }, wide)).toBe(shown);
  });

  it('reads "Disconnected" until a terminal connects, and opens the device page', async () => {
    await start();
    expect(screen.getByTestId('sync-chip-text').textContent).toBe('Disconnected');
    await act(() => (terminal_state.connected = true));
    expect(screen.getByTestId('sync-chip-text').textContent).toBe('Connected');
    await fireEvent.click(screen.getByRole('button', { name: 'View sync status' }));
    expect(navigation.current).toBe('device');
  });

  it('is plain text while there is no device page', async () => {
    await start(['dashboard', 'users']);
    expect(screen.getByTestId('sync-chip').tagName).toBe('SPAN');
    expect(screen.queryByRole('button', { name: 'View sync status' })).toBeNull();
  });
});
