// "Fix times" taken back against the real program (see loopback_host.ts):
// the Undo of its notice and the Revert of its entry in the edit history give
// the day back alike, its automatic approval and minutes with it.
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host, stop_host, with_host } from '../../lib/statements/loopback_host';
import type { EditLogEntry } from './edit_log';

const toasts = vi.hoisted(() => [] as { message: string; run?: () => unknown }[]);
vi.mock('../../lib/shell', () => ({
  show_toast: vi.fn((message: string, _type: string, _duration?: number, action?: { run: () => unknown }) => {
    toasts.push({ message, run: action?.run });
  }),
  terminal_state: { sync_busy: false },
}));

const { run_recalculation } = await import('../../lib/commands');
const { list_edit_log } = await import('../../lib/statements');
const { build_punch_correction } = await import('./correction');
const { save_punch_correction } = await import('./correction_actions');
const { undo_edit_log_entry } = await import('./edit_log_undo');
const { can_undo_entry, is_reverted_entry } = await import('./edit_log');

describe.skipIf(!with_host)('taking "Fix times" back against the loopback host', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  type Punch = { id: number; timestamp: string; punch: number; device_serial: string; user_id: string };
  const day_of = (user: string) => ({ E1: '2025-03-10', E2: '2025-03-11' })[user]!;

  // An unplanned day 09:40-17:00, approved automatically at 440 minutes.
  async function worked_day(user: string): Promise<Punch[]> {
    const date = day_of(user);
    for (const [time, kind] of [['09:40', 0], ['17:00', 1]] as const) {
      await run_sql("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial) VALUES ($1, $2, 0, $3, '', 'T1')", [
        `${date} ${time}:00`,
        user,
        kind,
      ]);
    }
    await run_recalculation({ fromDate: date, toDate: date, userId: user });
    return (await select_sql('SELECT id, timestamp, punch, device_serial, user_id FROM attendance WHERE user_id = $1 ORDER BY timestamp', [user])) as unknown as Punch[];
  }

  const day = async (user: string) =>
    (await select_sql('SELECT check_in, duration_minutes, review_status FROM attendance_sessions WHERE user_id = $1', [user])) as unknown as {
      check_in: string;
      duration_minutes: number;
      review_status: string;
    }[];

  // The check-in typed as 09:00 in the dialog.
  async function fix_check_in(user: string, punches: Punch[]): Promise<void> {
    const session = { user_id: user, sessionDate: day_of(user), records: punches, checkIn: punches[0].timestamp, checkOut: punches[1].timestamp };
    const request = build_punch_correction(session, '09:00', '17:00', '24h')!;
    expect(await save_punch_correction(session, request, 'came at nine', async () => undefined)).toBe(true);
    expect(await day(user)).toEqual([{ check_in: `${day_of(user)} 09:00:00`, duration_minutes: 480, review_status: 'MODIFIED' }]);
  }

  const entries_of = async (user: string) => (await list_edit_log()).filter((row) => row.user_id === user) as unknown as EditLogEntry[];

  const as_before = (user: string) => [{ check_in: `${day_of(user)} 09:40:00`, duration_minutes: 440, review_status: 'APPROVED' }];

  test("the notice's Undo", async () => {
    const punches = await worked_day('E1');
    toasts.length = 0;
    await fix_check_in('E1', punches);
    await toasts.find((toast) => toast.run)!.run!();
    expect(await day('E1')).toEqual(as_before('E1'));
    // The Undo is an entry of its own naming the correction's, which then
    // reads as reverted and offers nothing more.
    const entries = await entries_of('E1');
    expect(entries.map((row) => row.action)).toEqual(['correction_revert', 'edit_time']);
    expect(JSON.parse(String(entries[0].old_value)).sourceLogId).toBe(entries[1].id);
    expect(is_reverted_entry(entries[1], entries)).toBe(true);
    expect(can_undo_entry(entries[1], entries)).toBe(false);
  });

  test('the Revert of its entry in the edit history', async () => {
    const punches = await worked_day('E2');
    await fix_check_in('E2', punches);
    const entries = (await list_edit_log()).filter((row) => row.user_id === 'E2');
    expect(entries.map((row) => row.action)).toEqual(['edit_time']);
    const hooks = { punches: () => punches, drop_hours: () => undefined, reload: async () => undefined };
    expect(await undo_edit_log_entry(entries[0] as never, hooks)).toBe(true);
    expect(await day('E2')).toEqual(as_before('E2'));

    // Pressed again from a panel not yet read afresh: refused in the
    // history's own words, nothing changed and nothing written.
    const after_revert = await entries_of('E2');
    expect(after_revert.map((row) => row.action)).toEqual(['correction_revert', 'edit_time']);
    toasts.length = 0;
    expect(await undo_edit_log_entry(entries[0] as never, hooks)).toBe(false);
    expect(toasts.map((toast) => toast.message)).toEqual(['This edit cannot be reverted because its source records changed or are no longer available.']);
    expect(await day('E2')).toEqual(as_before('E2'));
    expect(await entries_of('E2')).toEqual(after_revert);
  });
});
