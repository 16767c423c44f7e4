// @vitest-environment jsdom
// The command palette over the real page table and registry, with fixture pages.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { tick } from 'svelte';
import { install_browser_stubs } from '../lib/components/testing';
import { set_language } from '../lib/i18n';
import { page_action_registry, palette_state, payroll_view_intent, switch_page, type PageId } from '../lib/shell';
import { install_page_table, navigation } from '../lib/shell/navigation.svelte';
import { shell_operations } from '../lib/shell/operations';
import CommandPalette from './CommandPalette.svelte';
import FixturePage from './testing/FixturePage.svelte';

beforeAll(install_browser_stubs);

const all_pages: PageId[] = ['dashboard', 'attendance', 'users', 'scheduler', 'payroll', 'device', 'settings'];
const original_sync_all = shell_operations.sync_all;

function install(ids: PageId[] = all_pages) {
  install_page_table(ids.map((id) => ({ id, component: FixturePage })));
}

beforeEach(() => {
  install();
  palette_state.close();
  for (const id of all_pages) page_action_registry.clear(id);
  shell_operations.sync_all = vi.fn();
});
afterEach(() => {
  cleanup();
  set_language('en');
  shell_operations.sync_all = original_sync_all;
});

const hidden = { hidden: true };
const group_ids = (group: string) =>
  [...document.querySelectorAll(`[data-group="${group}"] [data-command-id]`)].map((node) =>
    node.getAttribute('data-command-id'),
  );

async function open_palette() {
  render(CommandPalette);
  palette_state.open();
  await screen.findByRole('combobox', hidden);
}

// The first mount compiles the overlay kit; a busy machine needs more than the default.
describe('command palette', { timeout: 20_000 }, () => {
  it.each([
    ['Control', { ctrlKey: true, key: 'k' }],
    ['Control with capital K', { ctrlKey: true, key: 'K' }],
    ['Meta', { metaKey: true, key: 'k' }],
  ])('%s toggles it and keeps the key from the page; Escape closes', async (_name, keys) => {
    render(CommandPalette);
    const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(palette_state.is_open).toBe(true);
    const input = await screen.findByRole('combobox', hidden);
    expect(input.getAttribute('placeholder')).toBe('Type a command or search...');
    await fireEvent.keyDown(window, keys);
    expect(palette_state.is_open).toBe(false);
    palette_state.open();
    await tick();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(palette_state.is_open).toBe(false);
  });

  it('lists four quick actions without the loans entry while Payroll is current', async () => {
    switch_page('payroll');
    await open_palette();
    expect(group_ids('quick_actions')).toEqual(['sync-device', 'add-user', 'view-hours', 'resolve-exceptions']);
    expect(group_ids('navigation')).toEqual(all_pages);
  });

  it('leaves out the entries of pages that do not exist, and the sync before it has an owner', async () => {
    install(['dashboard', 'settings']);
    shell_operations.sync_all = original_sync_all;
    await open_palette();
    expect(group_ids('navigation')).toEqual(['dashboard', 'settings']);
    expect(document.querySelector('[data-group="quick_actions"]')).toBeNull();
    expect(document.querySelector('[data-group="page_actions"]')).toBeNull();
  });

  it('"Go to Settings" closes the palette, then switches', async () => {
    await open_palette();
    const item = document.querySelector<HTMLElement>('[data-command-id="settings"]')!;
    expect(item.textContent).toContain('Go to Settings');
    await userEvent.setup().click(item);
    await tick();
    expect(palette_state.is_open).toBe(false);
    expect(navigation.current).toBe('settings');
  });

  it('runs a quick action after closing: loans opens payroll in the loans view', async () => {
    const key = payroll_view_intent.key;
    await open_palette();
    await userEvent.setup().click(document.querySelector<HTMLElement>('[data-command-id="employee-loans"]')!);
    await tick();
    expect(palette_state.is_open).toBe(false);
    expect(navigation.current).toBe('payroll');
    expect(payroll_view_intent).toMatchObject({ key: key + 1, view: 'loans' });
  });

  it("shows the current page's actions; a disabled one cannot be chosen, another runs once the palette closed", async () => {
    const export_run = vi.fn();
    const open_when_run: boolean[] = [];
    const import_run = vi.fn(() => open_when_run.push(palette_state.is_open));
    page_action_registry.register('dashboard', [
      { id: 'dashboard-export', label: 'Export', description: 'To a file', onSelect: export_run, disabled: true },
      { id: 'dashboard-import', label: 'Import', description: 'From a file', onSelect: import_run },
    ]);
    await open_palette();
    expect(group_ids('page_actions')).toEqual(['dashboard-export', 'dashboard-import']);
    const user = userEvent.setup();
    await user.click(document.querySelector<HTMLElement>('[data-command-id="dashboard-export"]')!);
    await tick();
    expect(export_run).not.toHaveBeenCalled();
    expect(palette_state.is_open).toBe(true);
    await user.click(document.querySelector<HTMLElement>('[data-command-id="dashboard-import"]')!);
    await tick();
    expect(import_run).toHaveBeenCalledTimes(1);
    expect(open_when_run).toEqual([false]);
  });

  it('narrows the items to the typed text through labels and keywords', async () => {
    await open_palette();
    await fireEvent.input(screen.getByRole('combobox', hidden), { target: { value: 'salary' } });
    const shown = screen.queryAllByRole('option', hidden).map((node) => node.getAttribute('data-command-id'));
    expect(shown[0]).toBe('payroll');
    await fireEvent.input(screen.getByRole('combobox', hidden), { target: { value: 'zzzzqqq' } });
    expect(screen.getByText('No results found.')).toBeTruthy();
  });
});

describe('page action registry', () => {
  it('replaces a page list, clears it, and gives an empty list for none', () => {
    const first = { id: 'a', label: 'A', description: '', onSelect: () => undefined };
    const second = { id: 'b', label: 'B', description: '', onSelect: () => undefined };
    page_action_registry.register('users', [first]);
    page_action_registry.register('users', [second]);
    expect(page_action_registry.get('users').map((action) => action.id)).toEqual(['b']);
    expect(page_action_registry.get('device')).toEqual([]);
    page_action_registry.clear('users');
    expect(page_action_registry.get('users')).toEqual([]);
  });
});
