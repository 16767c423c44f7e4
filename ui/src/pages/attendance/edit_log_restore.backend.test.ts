// The edit history's Restore against the real program (see loopback_host.ts),
// pressed before the page has read the deletion it takes back: the panel reads
// its entries afresh on opening, the page's punches only when a recalculation
// ends.
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host, stop_host, with_host } from '../../lib/statements/loopback_host';

const toasts = vi.hoisted(() => [] as string[]);
vi.mock('../../lib/shell', () => ({
  show_toast: vi.fn((message: string) => toasts.push(message)),
  terminal_state: { sync_busy: false },
}));

const { list_edit_log } = await import('../../lib/statements');
const { delete_punches } = await import('./bookkeeping');
const { undo_edit_log_entry } = await import('./edit_log_undo');

type Punch = { id: number; timestamp: string; punch: number; user_id: string; deleted_at: string | null };

describe.skipIf(!with_host)("the edit history's Restore against the loopback host", () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  const stored = async () =>
    (await select_sql('SELECT id, timestamp, punch, user_id, deleted_at FROM attendance WHERE user_id = $1 ORDER BY timestamp', ['R1'])) as unknown as Punch[];

  test('brings back a deletion the page still draws as live', async () => {
    for (const [time, kind] of [['08:00', 0], ['17:00', 1]] as const) {
      await run_sql("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial) VALUES ($1, 'R1', 0, $2, '', 'T1')", [
        `2025-03-12 ${time}:00`,
        kind,
      ]);
    }
    // The page as it drew the day before the deletion; a reload reads it again.
    let drawn = await stored();
    const hooks = { punches: () => drawn, drop_hours: () => undefined, reload: async () => void (drawn = await stored()) };
    const page_before_its_read = { ...hooks, reload: async () => undefined };
    expect(await delete_punches([drawn[1]], page_before_its_read, true)).toBe(true);

    const [entry] = (await list_edit_log()).filter((row) => row.user_id === 'R1');
    expect(entry.action).toBe('delete_punch');
    toasts.length = 0;
    expect(await undo_edit_log_entry(entry as never, hooks)).toBe(true);
    expect((await stored()).map((punch) => punch.deleted_at)).toEqual([null, null]);
    expect(toasts).toContain('Attendance edit reverted');
  });
});
