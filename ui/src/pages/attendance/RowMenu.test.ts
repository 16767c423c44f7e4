// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { install_browser_stubs } from '../../lib/components/testing';
import type { AttendanceRecord } from './filter_records';

install_browser_stubs();
const { default: RowMenu } = await import('./RowMenu.svelte');

afterEach(cleanup);

const punch = (id: number, user_id: string): AttendanceRecord => ({ id, user_id, timestamp: '2026-03-02 08:00:00', punch: 0 }) as AttendanceRecord;

function actions() {
  return { merge: vi.fn(), correct: vi.fn(), annotate: vi.fn(), absence: vi.fn(), remove: vi.fn(), restore: vi.fn() };
}

describe('RowMenu', () => {
  it('acts on the record it was opened for', async () => {
    const row_actions = actions();
    render(RowMenu, { record: punch(1, '7'), date: '2026-03-02', label: 'Amal', offer: undefined, busy: false, restorable: false, actions: row_actions });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Amal/ }));
    await user.click(await screen.findByRole('menuitem', { name: 'Delete' }));
    expect(row_actions.remove).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }), null);
  });

  // The list shows other records in the same rows as it scrolls: an open menu
  // must not stay open over a record it was not opened for.
  it('closes when its row shows another record', async () => {
    const row_actions = actions();
    const menu = render(RowMenu, { record: punch(1, '7'), date: '2026-03-02', label: 'Amal', offer: undefined, busy: false, restorable: false, actions: row_actions });
    await userEvent.setup().click(screen.getByRole('button', { name: /Amal/ }));
    expect(await screen.findByRole('menu')).toBeTruthy();
    await menu.rerender({ record: punch(2, '8'), label: 'Badr' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.queryAllByRole('menuitem')).toHaveLength(0);
    expect(screen.getByRole('button', { name: /Badr/ }).getAttribute('aria-expanded')).toBe('false');
  });

  it('stays open while its record is read again unchanged', async () => {
    const menu = render(RowMenu, { record: punch(1, '7'), date: '2026-03-02', label: 'Amal', offer: undefined, busy: false, restorable: false, actions: actions() });
    await userEvent.setup().click(screen.getByRole('button', { name: /Amal/ }));
    expect(await screen.findByRole('menu')).toBeTruthy();
    await menu.rerender({ record: punch(1, '7') });
    expect(screen.getByRole('menu')).toBeTruthy();
    expect(screen.getByRole('menuitem', { name: 'Delete' })).toBeTruthy();
  });
});
