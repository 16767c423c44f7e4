// @vitest-environment jsdom
// The shift plan the shell's count shares with the records page: read once
// for one range, handed on only while nothing may have changed it. The
// backend is reached through the real transport, so the calls that may write
// are counted as they are in the program.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, fake_invoke, route_fetch_to_fake_backend } from '../../shell/testing/fake_backend';
import { set_punch_note } from '../statements';
import { forget_planned_shifts, plan_ahead, planned_shifts_over } from './planned_shifts';
import { raise_data_refresh_key } from './shell_state.svelte';

route_fetch_to_fake_backend();

beforeEach(() => {
  backend.reset();
  forget_planned_shifts();
  backend.punches = [{ id: 1, user_id: '9', timestamp: '2026-11-03 09:00:00', punch: 0, deleted_at: null }];
});

async function fake_invoke_through_transport(name: string): Promise<unknown> {
  const { invoke } = await import('../transport');
  return invoke(name, {});
}

describe('the shift plan over a range', () => {
  const staff = [{ uid: 41, user_id: '9' }];
  const range = { from: '2026-11-01', to: '2026-11-30' };

  it('is read once for one range and numbering, again after a load forgets it', async () => {
    backend.shifts = [{ date: '2026-11-03', user_id: 41, shift_id: 3, name: 'Day', start_time: '08:00', end_time: '16:00' }];
    const first = await planned_shifts_over(range, staff);
    expect(await planned_shifts_over(range, [{ uid: 41, user_id: '9' }])).toBe(first);
    expect(first.get('9|2026-11-03')?.shiftName).toBe('Day');
    const reads = () => backend.calls.filter((call) => call.name === 'get_shift_calendar_range').length;
    expect(reads()).toBe(1);

    await planned_shifts_over({ ...range, to: '2026-12-01' }, staff);
    await planned_shifts_over(range, [{ uid: 41, user_id: '10' }]);
    expect(reads()).toBe(3);

    forget_planned_shifts();
    expect(await planned_shifts_over(range, staff)).not.toBe(first);
    expect(reads()).toBe(4);
  });

  it.each([
    ['nothing happens in between', async () => {}, true],
    ['a statement that writes', () => set_punch_note(1, 'x'), false],
    ['a command that is no read', () => fake_invoke_through_transport('reencrypt_db'), false],
    ['a data reload', async () => raise_data_refresh_key(), false],
    ['a read of the database', () => fake_invoke_through_transport('get_pending_review_sessions'), true],
  ])('is handed on when %s', async (_, between, shared) => {
    const first = await planned_shifts_over(range, staff);
    await between();
    expect((await planned_shifts_over(range, staff)) === first).toBe(shared);
  });

  it('a write that ends while the plan is read keeps it from being handed on', async () => {
    let finish!: () => void;
    const held = new Promise<void>((resolve) => (finish = resolve));
    fake_invoke.mockImplementationOnce(async (name: string) => {
      backend.calls.push({ name, args: {} });
      await held;
      return [];
    });
    const reading = planned_shifts_over(range, staff);
    await set_punch_note(1, 'x');
    finish();
    const first = await reading;
    expect(await planned_shifts_over(range, staff)).not.toBe(first);
  });

  it('read ahead from the punches\' dates, it is the read the loaded punches then ask for', async () => {
    const reads = () => backend.calls.filter((call) => call.name === 'get_shift_calendar_range');
    plan_ahead({ from: '', to: '' }, Promise.resolve({ first: '2026-11-01', last: '2026-11-30' }), Promise.resolve(staff));
    await vi.waitFor(() => expect(reads()).toHaveLength(1));
    // With as many days around as the widest margin's reach: four with the usual hour.
    expect(reads()[0].args).toMatchObject({ from: '2026-10-28', to: '2026-12-04' });
    await planned_shifts_over(range, staff);
    expect(reads()).toHaveLength(1);
    // Chosen dates win over the punches' own; without punches nothing is read ahead.
    plan_ahead({ from: '2026-11-10', to: '2026-11-12' }, Promise.resolve({ first: '2026-11-01', last: '2026-11-30' }), Promise.resolve(staff));
    await vi.waitFor(() => expect(reads()).toHaveLength(2));
    expect(reads()[1].args).toMatchObject({ from: '2026-11-06', to: '2026-11-16' });
    plan_ahead({ from: '', to: '' }, Promise.resolve(null), Promise.resolve(staff));
    plan_ahead({ from: '', to: '' }, Promise.reject(new Error('locked')), Promise.resolve(staff));
    // Both settle within the turn: a macrotask later nothing more was asked.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reads()).toHaveLength(2);
  });

  // A shift's window reaches its margin before its date and two days and the
  // margin after it; the sessions of a range's ends may hold punches as far,
  // and the shifts that may take those as far again, as the engine reads.
  it.each([
    ['no active shift: the fallback hour', [], '2026-10-28', '2026-12-04'],
    ['a margin just short of a day', [1439], '2026-10-28', '2026-12-04'],
    ['a margin of a day', [60, 1440], '2026-10-26', '2026-12-06'],
    ['a margin of ten days', [14_400, 30], '2026-10-08', '2026-12-24'],
    ['a margin past any plan', [100_000_000], '2026-08-29', '2027-02-02'],
  ])('is read around the range as far as the widest margin reaches, with %s', async (_name, margins, from, to) => {
    backend.shift_rules = margins.map((tolerance_minutes, id) => ({ id, tolerance_minutes, break_deduction_mins: 0, rounding_rule: 'none' }));
    await planned_shifts_over(range, staff);
    expect(backend.called('get_shift_calendar_range').map((call) => [call.args.from, call.args.to])).toEqual([[from, to]]);
  });

  it("gives each day its active shift's margin, break and rounding, else the engine's fallback", async () => {
    backend.shifts = [
      { date: '2026-11-03', user_id: 41, shift_id: 3, name: 'Early', start_time: '04:00', end_time: '12:00', status: 'scheduled' },
      { date: '2026-11-04', user_id: 41, shift_id: 4, name: 'Old', start_time: '04:00', end_time: '12:00', status: 'scheduled' },
      { date: '2026-11-05', user_id: 41, shift_id: null, name: 'By hand', start_time: '05:00', end_time: '13:00', status: 'scheduled' },
    ];
    backend.shift_rules = [{ id: 3, tolerance_minutes: 30, break_deduction_mins: 15, rounding_rule: '15m' }];
    const plan = await planned_shifts_over(range, staff);
    const rules = (date: string) => {
      const entry = plan.get(`9|${date}`);
      return [entry?.marginMinutes, entry?.breakMinutes, entry?.roundingRule];
    };
    expect(rules('2026-11-03')).toEqual([30, 15, '15m']);
    expect(rules('2026-11-04')).toEqual([60, 0, 'none']);
    expect(rules('2026-11-05')).toEqual([60, 0, 'none']);
  });

  it('a failed read is not kept', async () => {
    backend.shifts = new Error('database is locked');
    await expect(planned_shifts_over(range, staff)).rejects.toBe('database is locked');
    backend.shifts = [];
    expect((await planned_shifts_over(range, staff)).size).toBe(0);
    forget_planned_shifts();
    backend.shift_rules = new Error('no such table: shift_defs');
    await expect(planned_shifts_over(range, staff)).rejects.toBe('no such table: shift_defs');
  });
});
