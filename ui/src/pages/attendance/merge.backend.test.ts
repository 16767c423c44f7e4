// A merge saved against the real program (see loopback_host.ts): the pair is
// hidden together or not at all, and only a real hiding leaves a "merge"
// entry in the edit history.
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { run_sql, select_sql, start_host, stop_host, with_host } from '../../lib/statements/loopback_host';
import {
  insert_manual_punch,
  soft_delete_live_pair,
  soft_delete_punches,
  ui_insert_edit_log_entry,
} from '../../lib/statements';
import type { InterfaceSession } from '../../lib/pairing';
import { save_merge } from './merge_save';
import { plan_merge } from './merge_sessions';
import type { RepairBackend } from './repair_backend';

describe.skipIf(!with_host)('merging against the loopback host', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  const toasts: string[] = [];
  const backend: RepairBackend = {
    refuse_while_busy: () => false,
    confirm_date_not_finalized: async () => true,
    set_undo_running: () => undefined,
    punches: () => [],
    insert_manual_punch,
    soft_delete_punches,
    soft_delete_live_pair,
    ui_insert_edit_log_entry,
    log_punch_visibility_changes: async () => undefined,
    revert_merge: async () => false,
    recalculate: async () => ({}),
    reload: async () => undefined,
    notify: (message) => void toasts.push(message),
  };

  let first: InterfaceSession;
  let second: InterfaceSession;
  let day = 10;
  beforeEach(async () => {
    toasts.length = 0;
    const date = `2025-03-${day++}`;
    const ids: number[] = [];
    for (const [index, time] of ['08:00', '12:00', '12:30', '17:00'].entries()) {
      const punch = { timestamp: `${date} ${time}:00`, user_id: 'E1', status: 0, punch: index % 2, punch_label: '', device_serial: 'T1' };
      ids.push(await insert_manual_punch(punch));
    }
    const rows = (await select_sql(`SELECT * FROM attendance WHERE id IN ($1, $2, $3, $4) ORDER BY id`, ids)) as unknown as Array<{
      id: number;
      user_id: string;
      timestamp: string;
      punch: number;
    }>;
    first = { user_id: 'E1', sessionDate: date, checkIn: rows[0].timestamp, checkOut: rows[1].timestamp, totalMinutes: 240, records: rows.slice(0, 2) };
    second = { user_id: 'E1', sessionDate: date, checkIn: rows[2].timestamp, checkOut: rows[3].timestamp, totalMinutes: 270, records: rows.slice(2) };
  });

  const live = async (ids: number[]) =>
    (await select_sql(`SELECT id FROM attendance WHERE id IN ($1, $2) AND deleted_at IS NULL ORDER BY id`, ids)).map((row) => row.id);
  const merges = async () => (await select_sql("SELECT COUNT(*) AS c FROM attendance_edit_log WHERE action = 'merge'"))[0].c;

  test('both live: the two are hidden and one entry is written', async () => {
    const plan = plan_merge(first, second)!;
    const before = await merges();
    expect(await save_merge({ first, second, plan, reason: '', span_limit_minutes: 21 * 60 }, backend)).toBe(true);
    expect(await live(plan.deleteIds)).toEqual([]);
    expect(await merges()).toBe(Number(before) + 1);
  });

  test.each([
    ['one', 1],
    ['both', 2],
  ])('%s deleted meanwhile: already gone, the other stays live, the trash keeps its time, no entry', async (_name, count) => {
    const plan = plan_merge(first, second)!;
    const gone = plan.deleteIds.slice(2 - count);
    await run_sql(`UPDATE attendance SET deleted_at = '2025-01-01 00:00:00' WHERE id IN (${gone.map((_, i) => `$${i + 1}`).join(', ')})`, gone);
    const before = await merges();
    expect(await save_merge({ first, second, plan, reason: '', span_limit_minutes: 21 * 60 }, backend)).toBe(false);
    expect(toasts).toEqual(['These punches were changed or deleted in the meantime — nothing was merged.']);
    expect(await live(plan.deleteIds)).toEqual(plan.deleteIds.filter((id) => !gone.includes(id)));
    const stamps = await select_sql(`SELECT deleted_at FROM attendance WHERE id IN (${gone.map((_, i) => `$${i + 1}`).join(', ')})`, gone);
    expect(stamps.map((row) => row.deleted_at)).toEqual(gone.map(() => '2025-01-01 00:00:00'));
    expect(await merges()).toBe(before);
  });
});
