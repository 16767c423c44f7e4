// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

const asked = vi.hoisted(() => ({ ranges: [] as string[], failing: new Set<string>(), order: [] as string[] }));

vi.mock('../../lib/commands', async (original) => ({
  ...(await original<object>()),
  get_hours_summary: vi.fn(async (from: string, to: string) => {
    const range = `${from}..${to}`;
    asked.ranges.push(range);
    asked.order.push('summary');
    if (asked.failing.has(range)) throw new Error(`no hours for ${range}`);
    return [{ user_id: '7', name: range, days: [{ date: to, record_ids: [], minutes: 0, missing_punch: false, clock_in: null, clock_out: null }] }];
  }),
  get_pending_review_sessions: vi.fn(async () => {
    asked.order.push('pending review');
    return [];
  }),
  // As the real call does through the transport: a call that may write.
  run_recalculation: vi.fn(async () => {
    asked.order.push('rebuild');
    (await import('../../lib/write_stamp')).note_backend_call('punchtally');
    return {};
  }),
}));

import { toasts } from '../../lib/shell';
import { note_backend_call } from '../../lib/write_stamp';
import { HoursSummary } from './hours_summary.svelte';

afterEach(() => {
  asked.ranges = [];
  asked.order = [];
  asked.failing.clear();
  toasts.splice(0);
});

const range = (from: string, to: string) => ({ from, to });

async function load(summary: HoursSummary, from: string, to: string): Promise<void> {
  await summary.load(range(from, to), [], [], new Date('2025-03-20T12:00:00Z'), 24);
}

describe('the hours summary', () => {
  it('asks for the count of sessions awaiting review beside its read, and takes it after the days', async () => {
    const counts: number[] = [];
    const summary = new HoursSummary((count) => counts.push(count));
    const held: number[] = [];
    const { get_pending_review_sessions } = await import('../../lib/commands');
    vi.mocked(get_pending_review_sessions).mockImplementationOnce(async () => {
      asked.order.push('pending review');
      held.push(summary.users.length);
      return [{ review_status: 'PENDING', check_in: '2025-03-10 09:00:00', check_out: '2025-03-10 17:00:00' }];
    });
    await load(summary, '2025-03-01', '2025-03-10');
    expect(asked.order).toEqual(['pending review', 'summary']);
    expect(held).toEqual([0]);
    expect(summary.users).toHaveLength(1);
    expect(counts).toEqual([1]);
    expect(summary.pending_review).toBe(1);
    expect(summary.loading).toBe(false);
  });

  it('asks for the count again once the summary was rebuilt, and takes only the second', async () => {
    const counts: number[] = [];
    const summary = new HoursSummary((count) => counts.push(count));
    const { get_hours_summary, get_pending_review_sessions } = await import('../../lib/commands');
    // A day with hours but no punches contradicts itself: the engine rebuilds the range.
    vi.mocked(get_hours_summary).mockImplementationOnce(async (_from: string, to: string) => {
      asked.order.push('summary');
      return [{ user_id: '7', name: 'stale', days: [{ date: to, record_ids: [], minutes: 60, missing_punch: false, clock_in: null, clock_out: null }] }] as never;
    });
    const pending = { review_status: 'PENDING', check_in: '2025-03-10 09:00:00', check_out: '2025-03-10 17:00:00' };
    vi.mocked(get_pending_review_sessions)
      .mockImplementationOnce(async () => (asked.order.push('pending review'), [pending, pending]))
      .mockImplementationOnce(async () => (asked.order.push('pending review'), [pending]));
    await load(summary, '2025-03-01', '2025-03-10');
    expect(asked.order).toEqual(['pending review', 'summary', 'rebuild', 'summary', 'pending review']);
    expect(summary.users.map((user) => user.name)).toEqual(['2025-03-01..2025-03-10']);
    expect(counts).toEqual([1]);
    expect(summary.pending_review).toBe(1);
  });

  // The lunch half of a split day: both punches, both times and 0 minutes
  // once the break is taken off.
  it.each([
    ['calculated after its punches last changed, is kept as the engine left it', true, ['summary']],
    ['stale, is rebuilt once and read again', false, ['summary', 'rebuild', 'summary']],
  ])('a day at 0 minutes with both punches, %s', async (_name, settled, order) => {
    const summary = new HoursSummary(() => {});
    const { get_hours_summary } = await import('../../lib/commands');
    const lunch_half = (to: string) => [
      { user_id: '7', name: 'Salma', days: [{ date: to, record_ids: [1, 2], minutes: 0, missing_punch: false, clock_in: `${to} 11:00:00`, clock_out: `${to} 13:59:00`, settled }] },
    ];
    vi.mocked(get_hours_summary).mockImplementation(async (_from: string, to: string) => {
      asked.order.push('summary');
      return lunch_half(to) as never;
    });
    try {
      await load(summary, '2025-03-01', '2025-03-10');
      await load(summary, '2025-03-01', '2025-03-10');
    } finally {
      vi.mocked(get_hours_summary).mockReset();
    }
    expect(asked.order.filter((step) => step !== 'pending review')).toEqual([...order, ...order]);
    expect(summary.users[0].days[0].minutes).toBe(0);
  });

  it('shows the failure of a count asked beside the summary', async () => {
    const summary = new HoursSummary(() => {});
    const { get_pending_review_sessions } = await import('../../lib/commands');
    vi.mocked(get_pending_review_sessions).mockImplementationOnce(async () => {
      throw new Error('no count');
    });
    await load(summary, '2025-03-01', '2025-03-10');
    expect(toasts.map((toast) => toast.message)).toEqual(['no count']);
    expect(summary.loading).toBe(false);
  });
});

describe('the hours summary asked ahead', () => {
  it('is taken by the load of the same range instead of asking again', async () => {
    const summary = new HoursSummary(() => {});
    summary.ask_ahead(Promise.resolve(range('2025-03-01', '2025-03-10')));
    await load(summary, '2025-03-01', '2025-03-10');
    expect(asked.ranges).toEqual(['2025-03-01..2025-03-10']);
    expect(summary.users.map((user) => user.name)).toEqual(['2025-03-01..2025-03-10']);
    // Taken once: the next load asks again.
    await load(summary, '2025-03-01', '2025-03-10');
    expect(asked.ranges).toEqual(['2025-03-01..2025-03-10', '2025-03-01..2025-03-10']);
  });

  it.each([
    ['another range', () => Promise.resolve(range('2025-03-01', '2025-03-09'))],
    ['no range', () => Promise.resolve(null)],
    ['dates that could not be read', () => Promise.reject(new Error('no dates'))],
  ])('is left for %s, and the load asks for its own', async (_name, ahead) => {
    const summary = new HoursSummary(() => {});
    summary.ask_ahead(ahead());
    await load(summary, '2025-03-01', '2025-03-10');
    expect(asked.ranges.at(-1)).toBe('2025-03-01..2025-03-10');
    expect(summary.users.map((user) => user.name)).toEqual(['2025-03-01..2025-03-10']);
    expect(toasts).toEqual([]);
  });

  it('is left once a call that may write came between, and the load asks again', async () => {
    const summary = new HoursSummary(() => {});
    summary.ask_ahead(Promise.resolve(range('2025-03-01', '2025-03-10')));
    note_backend_call('set_punch_flags');
    await load(summary, '2025-03-01', '2025-03-10');
    expect(asked.ranges).toEqual(['2025-03-01..2025-03-10', '2025-03-01..2025-03-10']);
  });

  it('shows its failure when the load takes it, and only then', async () => {
    asked.failing.add('2025-03-01..2025-03-09');
    const summary = new HoursSummary(() => {});
    summary.ask_ahead(Promise.resolve(range('2025-03-01', '2025-03-09')));
    await load(summary, '2025-03-01', '2025-03-10');
    expect(toasts).toEqual([]);
    summary.ask_ahead(Promise.resolve(range('2025-03-01', '2025-03-09')));
    await load(summary, '2025-03-01', '2025-03-09');
    expect(toasts.map((toast) => toast.message)).toEqual(['no hours for 2025-03-01..2025-03-09']);
  });
});
