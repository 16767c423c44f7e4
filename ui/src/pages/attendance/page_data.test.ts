import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScheduleEntry } from '../../lib/pairing';

const read = vi.hoisted(() => ({ schedule: new Map<string, ScheduleEntry>() }));

vi.mock('../../lib/shell', () => ({ show_toast: vi.fn() }));
vi.mock('./page_reads', () => ({
  read_page_data: async () => ({ punches: [], dates: null, employees: [], serials: [], schedule: read.schedule }),
  plan_for: async () => read.schedule,
}));

const { AttendanceData } = await import('./page_data.svelte');

const loaded_data = () => new AttendanceData(() => ({ from: '', to: '' }), () => {});

describe('the plan the page pairs by', () => {
  beforeEach(() => {
    read.schedule = new Map();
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
