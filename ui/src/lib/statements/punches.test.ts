import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge } from './fake_bridge';

vi.mock('../transport', async () => ({ invoke: (await import('./fake_bridge')).fake_invoke }));

import {
  daily_punch_counts,
  find_finalized_period_covering,
  insert_manual_punch,
  list_edit_log,
  list_punch_device_serials,
  list_punches,
  restore_punches,
  set_approvals_grouped,
  set_note_for_punches,
  set_notes_individually,
  soft_delete_punches,
  ui_insert_edit_log_entry,
} from './punches';

beforeEach(() => {
  bridge.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const queries = () => bridge.statements.map((s) => s.query);

describe('punch statements', () => {
  // Both lists in one order, ties too, so that the same rows read twice pair the same.
  it('lists live punches newest first, or all of them, in one order', async () => {
    await list_punches();
    await list_punches(true);
    const [live, all] = queries();
    expect(all).toMatch(/ FROM attendance ORDER BY timestamp DESC, id DESC$/);
    expect(live).toBe(all.replace(' ORDER BY', ' WHERE deleted_at IS NULL ORDER BY'));
  });

  it('returns the serials alone', async () => {
    bridge.answers.push([{ device_serial: 'A1' }, { device_serial: 'B2' }]);
    await expect(list_punch_device_serials()).resolves.toEqual(['A1', 'B2']);
  });

  it('groups approvals by flag in order of first occurrence', async () => {
    bridge.answers.push([2, 0], [1, 0]);
    await expect(
      set_approvals_grouped([
        { id: 1, approved: 1 },
        { id: 2, approved: -1 },
        { id: 3, approved: 1 },
      ]),
    ).resolves.toBe(3);
    expect(bridge.statements).toEqual([
      { kind: 'execute', query: 'UPDATE attendance SET approved = $3 WHERE id IN ($1, $2)', values: [1, 3, 1] },
      { kind: 'execute', query: 'UPDATE attendance SET approved = $2 WHERE id IN ($1)', values: [2, -1] },
    ]);
  });

  it('runs nothing for an empty list', async () => {
    await expect(soft_delete_punches([])).resolves.toBe(0);
    await expect(restore_punches([])).resolves.toBe(0);
    await expect(set_note_for_punches([], 'x')).resolves.toBe(0);
    expect(bridge.statements).toEqual([]);
  });

  it('puts a list note last and schedules re-encryption; single notes do not', async () => {
    await set_note_for_punches([4, 5], "late'; --");
    expect(bridge.statements[0]).toMatchObject({
      query: 'UPDATE attendance SET note = $3 WHERE id IN ($1, $2)',
      values: [4, 5, "late'; --"],
    });
    await vi.advanceTimersByTimeAsync(8000);
    expect(bridge.reencryptions).toBe(1);
    await set_notes_individually([{ id: 1, note: 'a' }, { id: 2, note: 'b' }]);
    await vi.advanceTimersByTimeAsync(8000);
    expect(bridge.reencryptions).toBe(1);
    expect(queries().slice(1)).toEqual([
      'UPDATE attendance SET note = $1 WHERE id = $2',
      'UPDATE attendance SET note = $1 WHERE id = $2',
    ]);
  });

  it('gives a manual punch its id, and 0 when the duplicate index ignores it', async () => {
    const punch = { timestamp: '2024-03-01 08:00:00', user_id: '7', status: 0, punch: 0, punch_label: 'In', device_serial: '' };
    bridge.answers.push([1, 41], [0, 41]);
    await expect(insert_manual_punch(punch)).resolves.toBe(41);
    await expect(insert_manual_punch(punch)).resolves.toBe(0);
    expect(bridge.statements[0].values).toEqual(['2024-03-01 08:00:00', '7', 0, 0, 'In', '']);
  });

  it('writes edit-log entries with the id list as JSON', async () => {
    await ui_insert_edit_log_entry({ action: 'merge', user_id: '7', work_date: '2024-03-01', attendance_ids: [3, 4] });
    expect(bridge.statements[0].values).toEqual(['merge', '7', '2024-03-01', '[3,4]', null, null, '', 'admin']);
  });

  it.each([
    [undefined, undefined],
    [0, 1],
    [10.7, 10],
    [10000, 5000],
  ])('lists the edit log with limit %s as %s', async (limit, bound) => {
    await list_edit_log(limit);
    const [statement] = bridge.statements;
    expect(statement.query.endsWith(bound === undefined ? 'ORDER BY id DESC' : 'ORDER BY id DESC LIMIT $1')).toBe(true);
    expect(statement.values).toEqual(bound === undefined ? [] : [bound]);
  });

  it('fills the daily counts up to today, local time', async () => {
    vi.setSystemTime(new Date(2024, 2, 10, 23, 30));
    bridge.answers.push([{ date: '2024-03-08', count: 5 }]);
    await expect(daily_punch_counts(7)).resolves.toEqual({
      labels: ['2024-03-04', '2024-03-05', '2024-03-06', '2024-03-07', '2024-03-08', '2024-03-09', '2024-03-10'],
      data: [0, 0, 0, 0, 5, 0, 0],
    });
    expect(bridge.statements[0].values).toEqual(['2024-03-04']);
  });

  it('finds a finalized period with one value for both bounds', async () => {
    await expect(find_finalized_period_covering('2024-03-01')).resolves.toBeNull();
    expect(bridge.statements[0].values).toEqual(['2024-03-01']);
  });
});
