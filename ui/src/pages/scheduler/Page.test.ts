// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';
import type { ShiftCalendarDay } from '../../lib/scheduling';

// A stored week behind the commands the page calls.
const store = vi.hoisted(() => ({
  users: [] as { uid: number; user_id: string; name: string }[],
  rows: [] as ShiftCalendarDay[],
  written: [] as unknown[],
  // Employees whose templates answer only when the test lets them.
  held: new Map<number, Promise<unknown[]>>(),
}));

vi.mock('../../lib/statements', () => ({ list_employees: vi.fn(async () => store.users) }));
vi.mock('../../lib/commands', () => ({
  get_shift_calendar_range: vi.fn(async () => store.rows),
  fetch_leave_requests: vi.fn(async () => []),
  get_shift_defs: vi.fn(async () => []),
  get_shift_templates: vi.fn(async (uid: number) => store.held.get(uid) ?? []),
  save_shift_template: vi.fn(async () => null),
  delete_shift_template: vi.fn(async () => null),
  save_shift_assignment: vi.fn(async (input: unknown) => store.written.push(input)),
  delete_shift_assignment: vi.fn(async () => null),
  save_shift_def: vi.fn(async () => null),
  set_shift_def_archived: vi.fn(async () => null),
}));

import { page_action_registry, toasts } from '../../lib/shell';
install_browser_stubs();
const { default: Page } = await import('./Page.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  toasts.splice(0);
  localStorage.clear();
  store.held.clear();
});

const today = new Date();
const pad = (n: number) => String(n).padStart(2, '0');
const today_text = `${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}`;

describe('the scheduler page', () => {
  it('edits the day opened last when an earlier one answers after it', async () => {
    store.users = [
      { uid: 1, user_id: '101', name: 'Amal' },
      { uid: 2, user_id: '102', name: 'Basem' },
    ];
    store.rows = [1, 2].map((user_id) => ({
      date: today_text, user_id, shift_id: null, name: 'Morning', color: 'primary', start_time: '08:00', end_time: '16:00', status: 'scheduled' as const, source: 'template', note: null, override_id: null,
    }));
    let answer_first: () => void = () => {};
    store.held.set(1, new Promise((resolve) => (answer_first = () => resolve([]))));
    const { container } = render(Page, {});
    const user = userEvent.setup();
    const cell = (uid: number) => container.querySelector<HTMLElement>(`[data-cell="${uid}|${today_text}"][data-filled]`);
    await waitFor(() => expect(cell(2)).not.toBeNull());
    cell(1)!.focus();
    await user.keyboard('{Enter}');
    cell(2)!.focus();
    await user.keyboard('{Enter}');
    const dialog = await waitFor(() => {
      const found = document.querySelector<HTMLElement>('[data-edit-dialog]');
      if (!found) throw new Error('no dialog yet');
      return found;
    });
    expect(dialog.textContent).toContain('Basem');
    answer_first();
    // One turn of the event loop lets the late answer land.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.querySelector('[data-edit-dialog]')?.textContent).toContain('Basem');
    expect(document.querySelector('[data-edit-dialog]')?.textContent).not.toContain('Amal');
  });

  it('says where employees come from when there are none, and offers the palette action', async () => {
    store.users = [];
    const { container } = render(Page, {});
    await waitFor(() => expect(container.querySelector('[data-no-users]')?.textContent).toContain('No employees found. Sync employees from the Employees page first.'));
    const actions = page_action_registry.get('scheduler');
    expect(actions.map((a) => [a.id, a.label, a.description])).toEqual([['scheduler-today', 'Today', 'Jump to the current week']]);
  });

  it("removes a day with its notification's Undo, and shows the empty-week tip until dismissed", async () => {
    store.users = [{ uid: 1, user_id: '101', name: 'Amal' }];
    store.rows = [
      { date: today_text, user_id: 1, shift_id: null, name: 'Morning', color: 'primary', start_time: '08:00', end_time: '16:00', status: 'scheduled', source: 'template', note: null, override_id: null },
    ];
    const { container } = render(Page, {});
    const user = userEvent.setup();
    const cell = await waitFor(() => {
      const found = container.querySelector<HTMLElement>(`[data-cell="1|${today_text}"][data-filled]`);
      if (!found) throw new Error('no cell yet');
      return found;
    });
    cell.focus();
    await user.keyboard('{Delete}');
    expect(container.querySelector(`[data-cell="1|${today_text}"][data-filled]`)).toBeNull();
    expect(container.querySelector('[data-draft-hint]')).not.toBeNull();
    expect(container.querySelector('[data-empty-week-hint]')).not.toBeNull();
    const removed = toasts.find((t) => t.message === 'Shift removed')!;
    expect(removed.duration).toBe(8000);
    removed.action!.run();
    await waitFor(() => expect(container.querySelector(`[data-cell="1|${today_text}"][data-filled]`)).not.toBeNull());
    expect(container.querySelector('[data-draft-hint]')).toBeNull();
    // The same notification's Undo again: nothing left to undo.
    removed.action!.run();
    expect(toasts.at(-1)?.message).toBe('Only the latest change can be undone.');
  });
});
