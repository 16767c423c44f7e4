import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScheduleEntry } from '../../lib/pairing';

const read = vi.hoisted(() => ({
  schedule: new Map<string, ScheduleEntry>(),
  // When set, each read waits for its own answer from the test.
  held: null as null | Array<(punches: unknown[]) => void>,
}));

vi.mock('../../lib/shell', () => ({ show_toast: vi.fn() }));
vi.mock('./page_reads', () => ({
  read_page_data: async () => {
    const punches = read.held === null ? [] : await new Promise<unknown[]>((answer) => read.held!.push(answer));
    return { punches, dates: null, employees: [], serials: [], schedule: read.schedule };
  },
  plan_for: async () => read.schedule,
}));

const { AttendanceData } = await import('./page_data.svelte');

const loaded_data = () => new AttendanceData(() => ({ from: '', to: '' }), () => {});

describe('the plan the page pairs by', () => {
  beforeEach(() => {
    read.schedule = new Map();
    read.held = null;
  });

  // The pairings kept for the shell are found again by the plan's identity:
  // a copy that merely looks the same pairs a hundred thousand punches anew.
  it.each([
    ['no shift at all', new Map<string, ScheduleEntry>()],
    ['a planned shift', new Map([['9|2026-11-03', { startTime: '08:00', endTime: '16:00' } as ScheduleEntry]])],
  ])('is the very plan the first load read, with %s', async (_name, plan) => {
    read.schedule = plan;
    const data = loaded_data();
    await data.load();
    expect(data.schedule).toBe(plan);
  });

  it('stays the one held when a later load reads the same shifts again', async () => {
    const data = loaded_data();
    read.schedule = new Map([['9|2026-11-03', { startTime: '08:00', endTime: '16:00' } as ScheduleEntry]]);
    await data.load();
    const held = data.schedule;
    read.schedule = new Map([['9|2026-11-03', { startTime: '08:00', endTime: '16:00' } as ScheduleEntry]]);
    await data.load();
    expect(data.schedule).toBe(held);
  });
});

describe('a load', () => {
  beforeEach(() => {
    read.held = [];
  });

  // An undo reads the page again and then looks at the punches it holds; a
  // load begun meanwhile (a recalculation's) must not leave it the old ones.
  it('overtaken by a later one ends only once the later read is held', async () => {
    const data = loaded_data();
    let first_done = false;
    const first = data.load().then(() => (first_done = true));
    const second = data.load();
    await vi.waitFor(() => expect(read.held).toHaveLength(2));
    const [answer_first, answer_second] = read.held!;
    answer_first([{ id: 1, deleted_at: null }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(first_done).toBe(false);
    answer_second([{ id: 1, deleted_at: '2026-12-18 07:44:19' }]);
    await Promise.all([first, second]);
    expect(data.punches).toEqual([{ id: 1, deleted_at: '2026-12-18 07:44:19' }]);
  });
});
