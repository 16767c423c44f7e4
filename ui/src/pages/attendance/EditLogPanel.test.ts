// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';

const rows = vi.hoisted(() => ({ list: [] as Record<string, unknown>[] }));
vi.mock('../../lib/statements', async (actual) => ({
  ...(await actual<typeof import('../../lib/statements')>()),
  list_edit_log: vi.fn(async () => rows.list),
}));

install_browser_stubs();
const { default: EditLogPanel } = await import('./EditLogPanel.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
});

const row = (id: number, action: string, ids: number[]) => ({
  id,
  action,
  user_id: '7',
  work_date: '2025-03-10',
  attendance_ids: JSON.stringify(ids),
  old_value: action === 'delete_punch' ? JSON.stringify(ids.map((n) => ({ id: n, timestamp: '2025-03-10 08:00:00', punch: 0 }))) : null,
  new_value: action === 'restore_punch' ? JSON.stringify(ids.map((n) => ({ id: n, timestamp: '2025-03-10 08:00:00', punch: 0 }))) : null,
  reason: 'delete',
  edited_by: 'admin',
  edited_at: '2025-03-10 09:00:00',
});

describe('the edit history panel', () => {
  it.each([
    ['en', 'right'],
    ['ar', 'left'],
  ] as const)('sits on the end side and undoes by keyboard (%s)', async (language, side) => {
    set_language(language);
    rows.list = [row(3, 'restore_punch', [2]), row(2, 'delete_punch', [2]), row(1, 'delete_punch', [1])];
    const onundo = vi.fn(async () => true);
    render(EditLogPanel, { open: true, onopenchange: vi.fn(), names: new Map([['7', 'Sami']]), onundo, onedit: vi.fn() });
    const panel = await waitFor(() => document.querySelector<HTMLElement>('[data-edit-log-panel]')!);
    expect(panel.dataset.side).toBe(side);
    await waitFor(() => expect(document.querySelectorAll('[data-edit-log-entry]')).toHaveLength(3));
    // Entry 2 was restored by entry 3; only entry 1 still offers Restore.
    const restores = screen.getAllByRole('button', { name: translate('attendance.restore') });
    expect(restores).toHaveLength(1);
    expect(restores[0].closest('[data-edit-log-entry]')?.getAttribute('data-edit-log-entry')).toBe('1');
    restores[0].focus();
    await userEvent.setup().keyboard('{Enter}');
    await waitFor(() => expect(onundo).toHaveBeenCalledWith(expect.objectContaining({ id: 1 })));
  });

  it('draws only the cards near the view of thousands', async () => {
    rows.list = Array.from({ length: 5000 }, (_, index) => row(5000 - index, 'delete_punch', [index + 1]));
    render(EditLogPanel, { open: true, onopenchange: vi.fn(), names: new Map(), onundo: vi.fn(), onedit: vi.fn() });
    await waitFor(() => expect(document.querySelectorAll('[data-edit-log-entry]').length).toBeGreaterThan(0));
    expect(document.querySelectorAll('[data-edit-log-entry]').length).toBeLessThan(40);
  });

  it('says so when there is nothing yet', async () => {
    rows.list = [];
    render(EditLogPanel, { open: true, onopenchange: vi.fn(), names: new Map(), onundo: vi.fn(), onedit: vi.fn() });
    await screen.findByText(translate('attendance.edit_log.empty_title'));
  });
});
