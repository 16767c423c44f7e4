import { afterEach, describe, expect, it, vi } from 'vitest';

const asked = vi.hoisted(() => ({ reads: [] as string[] }));

vi.mock('../../lib/statements', async (original) => ({
  ...(await original<object>()),
  list_employees: vi.fn(async () => {
    asked.reads.push('employees');
    return [{ uid: 1, user_id: '7', name: 'Ann' }];
  }),
  punch_date_bounds: vi.fn(async () => {
    asked.reads.push('dates');
    return { first: '2025-03-01', last: '2025-03-02' };
  }),
  list_punches: vi.fn(async () => {
    asked.reads.push('punches');
    return [
      { id: 2, timestamp: '2025-03-02 17:00:00', user_id: '7', punch: 1 },
      { id: 1, timestamp: '2025-03-01 09:00:00', user_id: '7', punch: 0 },
    ];
  }),
  list_punch_device_serials: vi.fn(async () => {
    asked.reads.push('serials');
    return ['A1'];
  }),
  list_decided_sessions: vi.fn(async () => {
    asked.reads.push('decided');
    return [];
  }),
}));

vi.mock('../../lib/shell/planned_shifts', () => ({
  forget_planned_shifts: vi.fn(),
  plan_ahead: vi.fn(),
  planned_shifts_over: vi.fn(async () => new Map()),
}));

import { note_backend_call } from '../../lib/write_stamp';
import { read_ahead, read_page_data } from './page_reads';

afterEach(() => {
  asked.reads = [];
});

const march = { from: '2025-03-01', to: '2025-03-31' };
const one_read = ['employees', 'dates', 'punches', 'serials', 'decided'];

describe("the records page's first reads started as the page is chosen", () => {
  it('are taken by the first load instead of reading again, with their dates handed on', async () => {
    read_ahead(march);
    expect(asked.reads).toEqual(one_read);
    const bounds: Array<unknown> = [];
    const read = await read_page_data(march, true, (dates) => void dates.then((value) => bounds.push(value)));
    expect(asked.reads).toEqual(one_read);
    expect(read.punches.map((punch) => punch.id)).toEqual([2, 1]);
    expect(read.dates).toEqual({ first: '2025-03-01', last: '2025-03-02' });
    expect(read.serials).toEqual(['A1']);
    expect(bounds).toEqual([{ first: '2025-03-01', last: '2025-03-02' }]);
    // Taken once: the next first load reads afresh.
    await read_page_data(march, true);
    expect(asked.reads).toEqual([...one_read, ...one_read]);
  });

  it.each([
    ['a backend call that may write came between', () => note_backend_call('delete_punch'), march, true],
    ['the load asks for other dates', () => undefined, { from: '2025-02-01', to: '2025-02-28' }, true],
    ['the load is not the first', () => undefined, march, false],
  ])('are left when %s, and the load reads its own', async (_name, between, filters, first) => {
    read_ahead(march);
    between();
    await read_page_data(filters, first);
    expect(asked.reads).toEqual([...one_read, ...one_read]);
    // Left for good: a later first load does not find them either.
    await read_page_data(march, true);
    expect(asked.reads).toEqual([...one_read, ...one_read, ...one_read]);
  });
});
