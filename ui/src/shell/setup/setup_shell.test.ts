// @vitest-environment jsdom
// The welcome dialog, the setup checklist and the review mark as the shell
// runs them, over a stand-in backend and fixture pages.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { tick } from 'svelte';
import { backend } from '../testing/fake_backend';

vi.mock('../../lib/transport', async () => ({ invoke: (await import('../testing/fake_backend')).fake_invoke }));

import { install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';
import { switch_page, terminal_state } from '../../lib/shell';
import type { PageSource } from '../../lib/shell/navigation.svelte';
import { shell_operations } from '../../lib/shell/operations';
import { setup_flags, welcome_due } from '../../lib/shell/setup_flags.svelte';
import { shell_state } from '../../lib/shell/shell_state.svelte';
import Shell from '../Shell.svelte';
import FixturePage from '../testing/FixturePage.svelte';
import SettingsFixturePage from '../testing/SettingsFixturePage.svelte';

beforeAll(install_browser_stubs);

const onboarded = 'morvanta-onboarded';
const guide = 'morvanta-setup-guide';
const reviewed = 'morvanta-setup-reviewed';

const loader = (component = FixturePage) => vi.fn(async () => component);

function pages(): PageSource[] {
  return [
    { id: 'dashboard', component: FixturePage },
    { id: 'attendance', load: loader() },
    { id: 'users', load: loader() },
    { id: 'device', load: loader() },
    { id: 'settings', load: loader(SettingsFixturePage) },
  ];
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

async function start(table: PageSource[] = pages()) {
  render(Shell, { pages: table, updater: { check: async () => null } });
  await screen.findByTestId('workspace');
  await settle();
}

const welcome = () => screen.queryByTestId('welcome-dialog');
const checklist = () => screen.queryByTestId('setup-checklist');
const stored = () => [localStorage.getItem(onboarded), localStorage.getItem(guide)];

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  Object.defineProperty(window, 'innerWidth', { value: 1400, configurable: true, writable: true });
});
afterEach(() => {
  vi.restoreAllMocks();
  set_language('en');
});

describe('welcome rule', () => {
  it.each([
    [false, false, false, false],
    [true, false, false, true],
    [true, true, false, false],
    [true, false, true, false],
    [true, true, true, false],
  ])('ready %s, row %s, onboarded %s: shown %s', (ready, row, done, shown) => {
    expect(welcome_due(ready, row, done)).toBe(shown);
  });

  it.each([
    ['no row, nothing stored', [], null, true],
    ['a row with an address', [{ ip: '10.0.0.5', port: 4370, password: 0, locale: 'en' }], null, false],
    ['a row with an empty address', [{ ip: '', port: 4370, password: 0, locale: 'ar' }], null, false],
    ['no row, "1" stored', [], '1', false],
    ['no row, another value stored', [], 'yes', true],
  ])('at start with %s', async (_name, rows, flag, shown) => {
    backend.connection = rows;
    if (flag !== null) localStorage.setItem(onboarded, flag);
    await start();
    expect(welcome() !== null).toBe(shown);
  });

  it('waits for the shell to be ready', async () => {
    const release = backend.hold_reads_of('FROM connection_config');
    render(Shell, { pages: pages(), updater: { check: async () => null } });
    await settle();
    expect(screen.getByTestId('loading-screen')).toBeTruthy();
    expect(welcome()).toBeNull();
    release();
    await screen.findByTestId('welcome-dialog');
  });

  it('keeps the dialog open when a row is saved while it shows', async () => {
    await start();
    expect(welcome()).not.toBeNull();
    shell_state.saved_connection = { ip: '10.0.0.5', port: 4370, password: 0, locale: 'en' };
    await settle();
    expect(welcome()).not.toBeNull();
  });
});

describe('closing the welcome dialog', () => {
  const ways: Array<[string, () => Promise<void>]> = [
    ['Not now', async () => void (await fireEvent.click(screen.getByRole('button', { name: 'Not now — explore on my own' })))],
    ['the close button', async () => void (await fireEvent.click(within(welcome()!).getByRole('button', { name: 'Close' })))],
    ['Escape', async () => void (await userEvent.setup().keyboard('{Escape}'))],
    [
      'a click outside',
      async () => {
        // Away from the dialog's box, which jsdom lays out at the origin.
        const at = { clientX: 600, clientY: 400, button: 0, pointerType: 'mouse' };
        const outside = document.querySelector('[data-dialog-overlay]') ?? screen.getByTestId('workspace');
        await fireEvent.pointerDown(outside, at);
        await fireEvent.pointerUp(outside, at);
        await fireEvent.click(outside, at);
      },
    ],
  ];

  it.each(ways)('by %s stores "1" under both keys and opens the checklist', async (_name, close) => {
    await start();
    await waitFor(() => expect(welcome()!.contains(document.activeElement)).toBe(true));
    expect(checklist()).toBeNull();
    await close();
    await waitFor(() => expect(welcome()).toBeNull());
    expect(stored()).toEqual(['1', '1']);
    expect(checklist()).not.toBeNull();
    expect(screen.getByTestId('setup-progress').textContent?.trim()).toBe('0 of 3 steps complete');
  });

  it.each([
    ['Connect my device', 'welcome-connect', 'device'],
    ['the guide\'s action', 'guide-action', 'users'],
    ['the guide\'s weekday action', 'guide-weekday-action', 'scheduler'],
  ])('by %s opens the page and closes the dialog', async (_name, testid, page) => {
    const table = pages();
    table.push({ id: 'scheduler', load: loader() });
    await start(table);
    const button = within(welcome()!).getByTestId(testid);
    await fireEvent.click(button);
    await settle();
    expect(welcome()).toBeNull();
    expect(document.querySelector(`[data-page-entry="${page}"]`)!.getAttribute('aria-current')).toBe('page');
    expect(stored()).toEqual(['1', '1']);
  });

  it('does not come back in the same run when storage refuses, nor after a row is saved', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    await start();
    await fireEvent.click(screen.getByRole('button', { name: 'Not now — explore on my own' }));
    await settle();
    expect(welcome()).toBeNull();
    expect(checklist()).not.toBeNull();
    shell_state.saved_connection = null;
    shell_state.saved_connection = { ip: '', port: 4370, password: 0, locale: 'en' };
    shell_state.saved_connection = null;
    await settle();
    expect(welcome()).toBeNull();
    expect(stored()).toEqual([null, null]);
  });
});

describe('checklist in the shell', () => {
  beforeEach(() => localStorage.setItem(onboarded, '1'));

  it('opens from the stored flag, hides with Hide setup storing "0"', async () => {
    localStorage.setItem(guide, '1');
    await start();
    expect(checklist()).not.toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Hide setup' }));
    expect(checklist()).toBeNull();
    expect(localStorage.getItem(guide)).toBe('0');
  });

  it('opens from the Settings page\'s onsetup and stores "1"', async () => {
    await start();
    expect(checklist()).toBeNull();
    switch_page('settings');
    await settle();
    await fireEvent.click(screen.getByTestId('fixture-resume'));
    expect(checklist()).not.toBeNull();
    expect(localStorage.getItem(guide)).toBe('1');
  });

  it('leaves step 1 undone for a row with an empty address, done for one with an address or a connection', async () => {
    localStorage.setItem(guide, '1');
    backend.connection = [{ ip: '', port: 4370, password: 0, locale: 'ar' }];
    await start();
    const step_one = () => screen.getAllByTestId('setup-step')[0];
    expect(step_one().dataset.done).toBe('false');
    expect(screen.getByTestId('setup-action').textContent?.trim()).toBe('Connect Device');
    terminal_state.connected = true;
    await tick();
    expect(step_one().dataset.done).toBe('true');
    terminal_state.connected = false;
    shell_state.saved_connection = { ip: '127.0.0.2', port: 4370, password: 0, locale: 'ar' };
    await tick();
    expect(step_one().dataset.done).toBe('true');
  });

  it.each([
    ['sync', { sync_busy: true }],
    ['connect', { connecting: true }],
    ['auto-connect', { auto_connecting: true }],
  ])('disables Sync from Device and reads Syncing... while a %s runs', async (_name, flags) => {
    localStorage.setItem(guide, '1');
    const sync_all = vi.spyOn(shell_operations, 'sync_all').mockImplementation(() => undefined);
    await start();
    terminal_state.connected = true;
    await tick();
    const action = () => screen.getByTestId('setup-action') as HTMLButtonElement;
    expect(action().textContent?.trim()).toBe('Sync from Device');
    await fireEvent.click(action());
    expect(sync_all).toHaveBeenCalledTimes(1);
    Object.assign(terminal_state, flags);
    await tick();
    expect(action().disabled).toBe(true);
    expect(action().textContent?.trim()).toBe('Syncing...');
  });

  it.each([
    ['open, on Attendance, with data', '1', 'attendance', true, true],
    ['hidden', '0', 'attendance', true, false],
    ['open, on another page', '1', 'users', true, false],
    ['open, on Attendance, without data', '1', 'attendance', false, false],
  ])('sets the review mark only with the checklist %s', async (_name, open, page, data, marked) => {
    localStorage.setItem(guide, open);
    await start();
    shell_state.has_data = data;
    switch_page(page);
    await settle();
    expect(setup_flags.reviewed).toBe(marked);
    expect(localStorage.getItem(reviewed)).toBe(marked ? '1' : null);
  });

  it('turns Hide into Done once every step is done', async () => {
    localStorage.setItem(guide, '1');
    await start();
    terminal_state.connected = true;
    shell_state.has_data = true;
    switch_page('attendance');
    await settle();
    expect(screen.getByTestId('setup-progress').textContent?.trim()).toBe('3 of 3 steps complete');
    await fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(checklist()).toBeNull();
    expect(localStorage.getItem(guide)).toBe('0');
  });

  it('keeps its flags for the run when storage refuses', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    await start();
    // Nothing could be read: the welcome shows, as at a first start.
    await fireEvent.click(screen.getByRole('button', { name: 'Not now — explore on my own' }));
    await settle();
    expect(checklist()).not.toBeNull();
    shell_state.has_data = true;
    switch_page('attendance');
    await settle();
    expect(setup_flags.reviewed).toBe(true);
    expect(screen.getByTestId('setup-progress').textContent?.trim()).toBe('2 of 3 steps complete');
    await fireEvent.click(screen.getByRole('button', { name: 'Hide setup' }));
    expect(checklist()).toBeNull();
  });
});
