import { describe, expect, it, vi } from 'vitest';
import type { InterfaceSession } from '../../lib/pairing';
import type { ManualPunch } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';
import { build_manual_session_punches, manual_session_dates, save_manual_session, type ManualSessionPlan } from './manual_session';
import { save_merge } from './merge_save';
import { plan_merge } from './merge_sessions';
import type { RepairBackend } from './repair_backend';

// A backend over an in-memory punch list that records what it was asked.
function fake_backend(records: AttendanceRecord[] = []) {
  const log: string[] = [];
  const entries: Array<Record<string, unknown>> = [];
  const toasts: Array<{ message: string; type: string; undo: boolean; run?: () => unknown }> = [];
  let next_id = 100;
  const backend: RepairBackend = {
    refuse_while_busy: () => false,
    confirm_date_not_finalized: vi.fn(async (date: string) => {
      log.push(`guard ${date}`);
      return true;
    }),
    set_undo_running: () => undefined,
    punches: () => records,
    insert_manual_punch: async (punch: ManualPunch) => {
      const id = next_id++;
      records.push({ ...punch, id, deleted_at: null });
      log.push(`insert ${punch.timestamp}`);
      return id;
    },
    soft_delete_punches: async (ids) => {
      for (const record of records) if (ids.includes(record.id)) record.deleted_at = 'now';
      return ids.length;
    },
    soft_delete_live_pair: async (ids) => {
      const pair = records.filter((record) => ids.includes(record.id) && !record.deleted_at);
      if (pair.length !== 2) return 0;
      for (const record of pair) record.deleted_at = 'now';
      return 2;
    },
    ui_insert_edit_log_entry: async (entry) => {
      entries.push(entry);
    },
    log_punch_visibility_changes: async (action, list, reason) => {
      entries.push({ action, attendance_ids: list.map((record) => record.id), reason });
    },
    revert_merge: async () => true,
    recalculate: vi.fn(async (request) => {
      log.push(`recalculate ${request.userId} ${request.fromDate}..${request.toDate}`);
      return {};
    }),
    reload: async () => {
      log.push('reload');
    },
    notify: (message, type, _duration, action) => {
      toasts.push({ message, type, undo: action !== undefined, run: action?.run });
    },
  };
  return { backend, log, entries, toasts, records };
}

describe('build_manual_session_punches', () => {
  it('22:00 to 06:00 on 2025-03-10 is a check-in on the 10th and a check-out on the 11th', () => {
    const plan = build_manual_session_punches('E1', '2025-03-10', '22:00', '06:00', '24h');
    expect(plan?.overnight).toBe(true);
    expect(plan?.punches).toEqual([
      { timestamp: '2025-03-10 22:00:00', user_id: 'E1', status: 0, punch: 0, punch_label: 'check-in', device_serial: 'MANUAL' },
      { timestamp: '2025-03-11 06:00:00', user_id: 'E1', status: 0, punch: 1, punch_label: 'check-out', device_serial: 'MANUAL' },
    ]);
    expect(manual_session_dates(plan!, '2025-03-10')).toEqual(['2025-03-10', '2025-03-11']);
  });

  it.each([
    ['no employee', '', '2025-03-10', '08:00', '17:00', '24h', null],
    ['no date', 'E1', '10/03/2025', '08:00', '17:00', '24h', null],
    ['both empty', 'E1', '2025-03-10', ' ', '', '24h', null],
    ['equal times', 'E1', '2025-03-10', '08:00', '8:00', '24h', null],
    ['a clock-in that is no time, a valid clock-out', 'E1', '2025-03-10', 'soon', '17:00', '24h', null],
    ['24:00', 'E1', '2025-03-10', '24:00', '', '12h', null],
    ['a lone check-in', 'E1', '2025-03-10', '8:05 am', '', '12h', ['2025-03-10 08:05:00|0']],
    ['a lone check-out in Arabic', 'E1', '2025-03-10', '', '٩:٠٥ م', '12h', ['2025-03-10 21:05:00|1']],
    ['a 24-hour text in 12-hour mode', 'E1', '2025-03-10', '13:30', '17:45', '12h', ['2025-03-10 13:30:00|0', '2025-03-10 17:45:00|1']],
  ])('%s', (_name, user, date, clock_in, clock_out, mode, expected) => {
    const plan = build_manual_session_punches(user, date, clock_in, clock_out, mode as '12h' | '24h');
    expect(plan === null ? null : plan.punches.map((punch) => `${punch.timestamp}|${punch.punch}`)).toEqual(expected);
  });

  it('a lone check-out also touches the day before', () => {
    const plan = build_manual_session_punches('E1', '2025-03-10', '', '07:00', '24h')!;
    expect(manual_session_dates(plan, '2025-03-10')).toEqual(['2025-03-09', '2025-03-10']);
  });
});

describe('save_manual_session', () => {
  const overnight = () => build_manual_session_punches('E1', '2025-03-10', '22:00', '06:00', '24h') as ManualSessionPlan;

  it('checks each date, inserts, logs, recalculates the 10th and 11th, and undo hides both', async () => {
    const { backend, log, entries, toasts, records } = fake_backend();
    expect(await save_manual_session(overnight(), '2025-03-10', 'forgot', backend)).toBe(true);
    expect(log).toEqual([
      'guard 2025-03-10',
      'guard 2025-03-11',
      'insert 2025-03-10 22:00:00',
      'insert 2025-03-11 06:00:00',
      'recalculate E1 2025-03-10..2025-03-11',
      'reload',
    ]);
    expect(entries).toEqual([
      {
        action: 'add_session',
        user_id: 'E1',
        work_date: '2025-03-10',
        attendance_ids: [100, 101],
        old_value: null,
        new_value: '{"check_in":"2025-03-10 22:00:00","check_out":"2025-03-11 06:00:00"}',
        reason: 'forgot',
      },
    ]);
    expect(toasts).toEqual([expect.objectContaining({ message: 'Manual attendance added', type: 'success', undo: true })]);

    log.length = 0;
    await toasts[0].run!();
    expect(records.every((record) => record.deleted_at)).toBe(true);
    expect(entries[1]).toEqual({ action: 'delete_punch', attendance_ids: [100, 101], reason: 'undo' });
    expect(log).toEqual(['guard 2025-03-10', 'guard 2025-03-11', 'recalculate E1 2025-03-10..2025-03-11', 'reload']);
    expect(toasts[1]).toMatchObject({ message: 'Change undone', type: 'info' });
  });

  it('a lone check-out is recalculated from the day before', async () => {
    const { backend, log } = fake_backend();
    const plan = build_manual_session_punches('E1', '2025-03-10', '', '07:00', '24h')!;
    await save_manual_session(plan, '2025-03-10', '', backend);
    expect(log).toContain('recalculate E1 2025-03-09..2025-03-10');
    expect(log.slice(0, 2)).toEqual(['guard 2025-03-09', 'guard 2025-03-10']);
  });

  it('a finalized date writes nothing and keeps the dialog', async () => {
    const { backend, log, entries } = fake_backend();
    backend.confirm_date_not_finalized = async (date) => date !== '2025-03-11';
    expect(await save_manual_session(overnight(), '2025-03-10', '', backend)).toBe(false);
    expect(log).toEqual([]);
    expect(entries).toEqual([]);
  });

  it('a refused first insert keeps the dialog; a failed recalculation is an error that keeps Undo', async () => {
    const refused = fake_backend();
    refused.backend.insert_manual_punch = async () => Promise.reject('Attendance belongs to a finalized payroll period');
    expect(await save_manual_session(overnight(), '2025-03-10', '', refused.backend)).toBe(false);
    expect(refused.toasts).toEqual([expect.objectContaining({ message: 'Attendance belongs to a finalized payroll period', type: 'error', undo: false })]);

    const failing = fake_backend();
    failing.backend.recalculate = async () => Promise.reject('engine stopped');
    expect(await save_manual_session(overnight(), '2025-03-10', '', failing.backend)).toBe(true);
    expect(failing.log.at(-1)).toBe('reload');
    expect(failing.toasts).toEqual([expect.objectContaining({ message: 'engine stopped', type: 'error', undo: true })]);
  });
});

describe('save_merge', () => {
  function sessions(records: AttendanceRecord[]): [InterfaceSession, InterfaceSession] {
    const at = (id: number) => records.find((record) => record.id === id)!;
    return [
      { user_id: 'E1', sessionDate: '2025-03-10', checkIn: at(1).timestamp, checkOut: at(2).timestamp, totalMinutes: 240, records: [at(1), at(2)] },
      { user_id: 'E1', sessionDate: '2025-03-10', checkIn: at(3).timestamp, checkOut: at(4).timestamp, totalMinutes: 270, records: [at(3), at(4)] },
    ];
  }
  const day = () =>
    ['08:00', '12:00', '12:30', '17:00'].map((time, index) => ({
      id: index + 1,
      user_id: 'E1',
      timestamp: `2025-03-10 ${time}:00`,
      punch: index % 2,
      deleted_at: null as string | null,
    }));

  it('hides the pair, writes one "merge" entry, recalculates the day; Undo goes through the merge revert', async () => {
    const { backend, log, entries, toasts, records } = fake_backend(day());
    const revert = vi.fn(async () => true);
    backend.revert_merge = revert;
    const [first, second] = sessions(records);
    const plan = plan_merge(first, second)!;
    expect(await save_merge({ first, second, plan, reason: 'tea', span_limit_minutes: 21 * 60 }, backend)).toBe(true);
    expect(records.map((record) => Boolean(record.deleted_at))).toEqual([false, true, true, false]);
    expect(entries).toEqual([
      {
        action: 'merge',
        user_id: 'E1',
        work_date: '2025-03-10',
        attendance_ids: [2, 3],
        old_value: '{"sessions":2,"deleteIds":[2,3]}',
        new_value: '{"check_in":"2025-03-10 08:00:00","check_out":"2025-03-10 17:00:00"}',
        reason: 'tea',
      },
    ]);
    expect(log).toEqual(['guard 2025-03-10', 'recalculate E1 2025-03-10..2025-03-10', 'reload']);
    expect(toasts).toEqual([expect.objectContaining({ message: 'Sessions merged into one continuous block', type: 'success', undo: true })]);
    await toasts[0].run!();
    expect(revert).toHaveBeenCalledWith([2, 3], 'E1', '2025-03-10', null);
    expect(toasts[1]).toMatchObject({ message: 'Change undone', type: 'info' });
  });

  it.each([
    ['one punch', [3]],
    ['both punches', [2, 3]],
  ])('with %s deleted meanwhile: already gone, nothing changed, no entry', async (_name, gone) => {
    const { backend, entries, toasts, records, log } = fake_backend(day());
    const [first, second] = sessions(records);
    const plan = plan_merge(first, second)!;
    for (const record of records) if (gone.includes(record.id)) record.deleted_at = 'earlier';
    expect(await save_merge({ first, second, plan, reason: '', span_limit_minutes: 21 * 60 }, backend)).toBe(false);
    expect(records.map((record) => record.deleted_at)).toEqual([null, gone.includes(2) ? 'earlier' : null, 'earlier', null]);
    expect(entries).toEqual([]);
    expect(log).toEqual(['guard 2025-03-10']);
    expect(toasts).toEqual([expect.objectContaining({ message: 'These punches were changed or deleted in the meantime — nothing was merged.', type: 'error' })]);
  });

  it('a span beyond the limit warns and changes nothing', async () => {
    const { backend, entries, toasts, records } = fake_backend(day());
    const [first, second] = sessions(records);
    expect(await save_merge({ first, second, plan: plan_merge(first, second)!, reason: '', span_limit_minutes: 8 * 60 }, backend)).toBe(false);
    expect(records.some((record) => record.deleted_at)).toBe(false);
    expect(entries).toEqual([]);
    expect(toasts).toEqual([expect.objectContaining({ message: 'The merged session would be longer than 8 hours — nothing was merged.', type: 'warning' })]);
  });

  it('a failed recalculation after the merge is an error that keeps Undo', async () => {
    const { backend, toasts, records } = fake_backend(day());
    backend.recalculate = async () => Promise.reject('engine stopped');
    const [first, second] = sessions(records);
    expect(await save_merge({ first, second, plan: plan_merge(first, second)!, reason: '', span_limit_minutes: 21 * 60 }, backend)).toBe(true);
    expect(toasts).toEqual([expect.objectContaining({ message: 'engine stopped', type: 'error', undo: true })]);
  });
});
