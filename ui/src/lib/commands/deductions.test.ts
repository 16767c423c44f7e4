// The three deduction wrappers against the real program: the arguments they
// send are the ones the commands read.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { run_sql, start_host, stop_host, with_host } from '../statements/loopback_host';
import { deduction_cancel, deduction_create, deduction_list } from './deductions';

describe.skipIf(!with_host)('deduction commands against the loopback host', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  test('record, list by status, cancel once', async () => {
    await run_sql("INSERT INTO users (uid, user_id, name) VALUES (4, '104', 'Mona')");
    const created = await deduction_create({
      user_id: 4,
      amount_cents: 1250,
      reason_code: 'penalty',
      note: '  late twice ',
      incident_date: null,
    });
    expect(created).toMatchObject({
      user_id: 4,
      amount_cents: 1250,
      original_amount_cents: 1250,
      reason_code: 'penalty',
      note: 'late twice',
      incident_date: null,
      status: 'pending',
      applied_period_id: null,
    });
    const other = await deduction_create({ user_id: 4, amount_cents: 300, reason_code: 'other' });

    expect((await deduction_list('pending')).map((row) => row.id)).toEqual([other.id, created.id]);
    await expect(deduction_cancel(created.id)).resolves.toBeNull();
    expect((await deduction_list('cancelled')).map((row) => row.id)).toEqual([created.id]);
    expect(await deduction_list()).toHaveLength(2);
    await expect(deduction_cancel(created.id)).rejects.toMatch(/Deduction not found or already applied\/cancelled/);
  });
});
