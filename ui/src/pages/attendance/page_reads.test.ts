import { afterEach, describe, expect, it, vi } from 'vitest';

const asked = vi.hoisted(() => ({ reads: [] as string[], summaries: [] as string[] }));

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
}));

vi.mock('../../lib/commands', async (original) => ({
  ...(await original<object>()),
  get_hours_summary: vi.fn(async (from: string, to: string) => {
    asked.summaries.push(`${from}..${to}`);
    return [{ user_id: '7', name: 'Ann', days: [] }];
  }),
}));

vi.mock('../../lib/shell/planned_shifts', () => ({
  forget_planned_shifts: vi.fn(),
  plan_ahead: vi.fn(),
  planned_shifts_over: vi.fn(async () => new Map()),
}));

import { note_backend_call } from '../../lib/write_stamp';
import { read_ahead, read_page_data, type AskedSummary } from './page_reads';

afterEach(() => {
  asked.reads = [];
  asked.summaries = [];
});

const march = { from: '2025-03-01', to: '2025-03-31' };
const one_read = ['employees', 'dates', 'punches', 'serials'];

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
    const handed: Array<Promise<AskedSummary | null> | null> = [];
    await read_page_data(filters, first, (_dates, summary) => handed.push(summary));
    expect(asked.reads).toEqual([...one_read, ...one_read]);
    // The hours summary asked with them is left too: the page asks its own.
    expect(handed).toEqual([null]);
    // Left for good: a later first load does not find them either.
    await read_page_data(march, true);
    expect(asked.reads).toEqual([...one_read, ...one_read, ...one_read]);
  });
});

describe('the hours summary asked with the first reads', () => {
  it('leaves as soon as the dates are known, before the load, and is handed to the first load', async () => {
    read_ahead(march);
    await vi.waitFor(() => expect(asked.summaries).toEqual(['2025-03-01..2025-03-31']));
    const handed: Array<Promise<AskedSummary | null> | null> = [];
    await read_page_data(march, true, (_dates, summary) => handed.push(summary));
    expect(handed).toHaveLength(1);
    const summary = await handed[0];
    expect(summary?.range).toEqual(march);
    expect(await summary?.users).toEqual([{ user_id: '7', name: 'Ann', days: [] }]);
    expect(asked.summaries).toEqual(['2025-03-01..2025-03-31']);
  });

  it('covers the dates of the punches when the period has no dates of its own', async () => {
    read_ahead({ from: '', to: '' });
    await vi.waitFor(() => expect(asked.summaries).toEqual(['2025-03-01..2025-03-02']));
  });

  it('is not asked when the dates cannot be read, and the load is handed nothing to wait on', async () => {
    const { punch_date_bounds } = await import('../../lib/statements');
    vi.mocked(punch_date_bounds).mockImplementationOnce(async () => {
      asked.reads.push('dates');
      throw new Error('no dates');
    });
    read_ahead({ from: '', to: '' });
    const handed: Array<Promise<AskedSummary | null> | null> = [];
    await read_page_data({ from: '', to: '' }, true, (_dates, summary) => handed.push(summary)).catch(() => undefined);
    expect(await handed[0]).toBeNull();
    expect(asked.summaries).toEqual([]);
  });
});
