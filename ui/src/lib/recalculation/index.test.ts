// The rebuild after a schedule change: from the day before the first changed
// date, never before the night the employee's first punch may close, to the
// last punch.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => ({ recalculations: [] as unknown[], range: null as { from: string; to: string } | null }));

vi.mock('../commands', () => ({
  run_recalculation: vi.fn(async (request: unknown) => {
    calls.recalculations.push(request);
  }),
}));
vi.mock('../statements', () => ({ punch_date_range_of_employee: vi.fn(async () => calls.range) }));
vi.mock('../shell/data_load', () => ({ recount_with_planned_shifts: vi.fn(async () => undefined) }));

import { recalculate_after_schedule_change } from './index';

beforeEach(() => {
  calls.recalculations = [];
});

describe('the rebuild after a schedule change', () => {
  it.each([
    // A change on the night whose check-out is the first punch rebuilds that night.
    { from: '2025-02-23', range: { from: '2025-02-24', to: '2025-02-27' }, fromDate: '2025-02-23' },
    { from: '2025-02-26', range: { from: '2025-02-24', to: '2025-02-27' }, fromDate: '2025-02-25' },
    { from: '2025-01-10', range: { from: '2025-02-24', to: '2025-02-27' }, fromDate: '2025-02-23' },
    // "" asks for all of the employee's punches.
    { from: '', range: { from: '2025-03-01', to: '2025-03-02' }, fromDate: '2025-02-28' },
  ])('a change from $from with punches $range.from to $range.to rebuilds from $fromDate', async ({ from, range, fromDate }) => {
    calls.range = range;
    expect(await recalculate_after_schedule_change([{ user_id: '7', from }])).toBe(true);
    expect(calls.recalculations).toEqual([{ fromDate, toDate: range.to, userId: '7' }]);
  });

  it('rebuilds nothing for a change after the last punch or an employee without punches', async () => {
    calls.range = { from: '2025-02-24', to: '2025-02-27' };
    expect(await recalculate_after_schedule_change([{ user_id: '7', from: '2025-03-05' }])).toBe(true);
    calls.range = null;
    expect(await recalculate_after_schedule_change([{ user_id: '7', from: '2025-02-24' }])).toBe(true);
    expect(calls.recalculations).toEqual([]);
  });
});
