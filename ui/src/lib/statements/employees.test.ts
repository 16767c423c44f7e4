import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge } from './fake_bridge';

vi.mock('../transport', async () => ({ invoke: (await import('./fake_bridge')).fake_invoke }));

import {
  find_other_employee_with_user_id,
  insert_local_employee,
  list_employees,
  update_employee_fields,
  upsert_employees_from_csv,
} from './index';

beforeEach(() => {
  bridge.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const queries = () => bridge.statements.map((s) => s.query);

describe('employee statements', () => {
  it('lists live employees by name, or all of them', async () => {
    await list_employees();
    await list_employees(true);
    expect(queries()).toEqual([
      'SELECT * FROM users WHERE deleted_at IS NULL ORDER BY name ASC',
      'SELECT * FROM users ORDER BY name ASC',
    ]);
  });

  it('finds another employee holding the terminal number', async () => {
    bridge.answers.push([{ uid: 3, user_id: '7' }, { uid: 9, user_id: '7', deleted_at: 'x' }]);
    await expect(find_other_employee_with_user_id('7', 3)).resolves.toMatchObject({ uid: 9 });
  });

  it('adds an employee, then sets the schedule fields it carries', async () => {
    bridge.answers.push([1, 12]);
    await expect(
      insert_local_employee({ user_id: '12', name: 'Amal', expected_work_minutes: 420, expected_schedule_days: null }),
    ).resolves.toBe(12);
    expect(bridge.statements[0].values).toEqual(['12', 'Amal', 0, '', '', 0, '', '', '', '', null, '']);
    expect(bridge.statements.slice(1)).toEqual([
      { kind: 'execute', query: 'UPDATE users SET expected_work_minutes = $1 WHERE uid = $2', values: [420, 12] },
      { kind: 'execute', query: 'UPDATE users SET expected_schedule_days = $1 WHERE uid = $2', values: [null, 12] },
    ]);
  });

  it.each([
    [{ notes: 'x' }, "UPDATE users SET notes = $1, updated_at = datetime('now') WHERE uid = $2", ['x', 5]],
    [
      { card: 77, hire_date: null },
      "UPDATE users SET card = $1, hire_date = $2, needs_push = 1, updated_at = datetime('now') WHERE uid = $3",
      [77, null, 5],
    ],
  ])('edits %j', async (changes, query, values) => {
    await update_employee_fields(5, changes);
    expect(bridge.statements).toEqual([{ kind: 'execute', query, values }]);
  });

  // A sheet saves every field: only a changed terminal field asks for a push.
  it.each([
    ['a phone', { name: 'Amal', card: 7, phone: '0100' }, false],
    ['the name', { name: 'Amal B', card: 7, phone: '' }, true],
    ['the card', { name: 'Amal', card: 8, phone: '' }, true],
  ])('pushes after an edit of %s only when a terminal field changed', async (_what, changes, push) => {
    await update_employee_fields(5, changes, { uid: 5, name: 'Amal', card: 7, phone: '' });
    expect(bridge.statements[0].query.includes('needs_push = 1')).toBe(push);
  });

  it('runs nothing for an edit without fields', async () => {
    await update_employee_fields(5, {});
    expect(bridge.statements).toEqual([]);
  });
});

describe('upsert_employees_from_csv', () => {
  it('keeps the later line of a repeated number at the earlier place', async () => {
    await upsert_employees_from_csv([
      { user_id: '1', name: 'First' },
      { user_id: '2', name: 'Other' },
      { user_id: '1', name: 'Later' },
    ]);
    expect(bridge.statements[0]).toMatchObject({ query: 'SELECT uid, user_id FROM users WHERE user_id IN ($1, $2)', values: ['1', '2'] });
    const insert = bridge.statements[1];
    expect(insert.values[0]).toBe('1');
    expect(insert.values[1]).toBe('Later');
    expect(insert.values[13]).toBe('Other');
  });

  it('writes 1,200 rows in inserts of 500, 500 and 200, numbering the new ones', async () => {
    const rows = Array.from({ length: 1200 }, (_, index) => ({ user_id: String(index + 1), name: `E${index + 1}` }));
    rows[600] = { ...rows[600], expected_work_minutes: 300 } as (typeof rows)[number];
    bridge.answers.push([{ uid: 40, user_id: '2' }]);
    await expect(upsert_employees_from_csv(rows)).resolves.toBe(1200);
    const inserts = bridge.statements.filter((s) => s.query.startsWith('INSERT INTO users'));
    expect(inserts.map((s) => s.values.length / 12)).toEqual([500, 500, 200]);
    expect(inserts[0].query).toContain("VALUES ((SELECT COALESCE(MAX(uid), 0) FROM users) + 1, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, 'usb_import', 1, datetime('now')), (40, $13,");
    expect(inserts[0].query).toContain('(SELECT COALESCE(MAX(uid), 0) FROM users) + 499,');
    expect(inserts[1].query).toContain('(SELECT COALESCE(MAX(uid), 0) FROM users) + 500,');
    expect(inserts[2].query).toContain('(SELECT COALESCE(MAX(uid), 0) FROM users) + 200,');
    expect(inserts[0].query).toContain(
      "ON CONFLICT(uid) DO UPDATE SET name = excluded.name, privilege = excluded.privilege, group_id = excluded.group_id, card = excluded.card, email = excluded.email, phone = excluded.phone, department = excluded.department, title = excluded.title, hire_date = excluded.hire_date, notes = excluded.notes, needs_push = 1, updated_at = datetime('now')",
    );
    expect(bridge.statements.filter((s) => s.query.startsWith('UPDATE users SET expected_work_minutes'))).toEqual([
      { kind: 'execute', query: 'UPDATE users SET expected_work_minutes = $1 WHERE user_id = $2', values: [300, '601'] },
    ]);
    await vi.advanceTimersByTimeAsync(8000);
    expect(bridge.reencryptions).toBe(1);
  });

  it('stops at a failing chunk without scheduling re-encryption', async () => {
    const rows = Array.from({ length: 600 }, (_, index) => ({ user_id: String(index + 1) }));
    bridge.answers.push([], new Error('database is locked'));
    await expect(upsert_employees_from_csv(rows)).rejects.toBe('database is locked');
    expect(bridge.statements).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(8000);
    expect(bridge.reencryptions).toBe(0);
  });

  it('runs nothing for no rows', async () => {
    await expect(upsert_employees_from_csv([])).resolves.toBe(0);
    expect(bridge.statements).toEqual([]);
  });
});
