import { beforeEach, describe, expect, it, vi } from 'vitest';

const backend = vi.hoisted(() => ({
  periods: new Map<string, { id: number; name: string; start_date: string; end_date: string }>(),
  calls: [] as string[],
  recalculation_fails: false,
  changed: true,
}));

const decision = { sessionId: 4, workDate: '2025-03-10', punchInId: 1, punchOutId: 9, previous: null };

vi.mock('../../lib/commands', () => ({
  apply_attendance_correction: vi.fn(async () => {
    backend.calls.push('apply');
    return backend.changed
      ? { updated: 0, addedIds: [9], mergedIds: [], mergedPunches: [], changed: true, decision }
      : { updated: 0, addedIds: [], mergedIds: [], mergedPunches: [], changed: false, decision: null };
  }),
  revert_attendance_correction: vi.fn(async () => void backend.calls.push('revert')),
  run_recalculation: vi.fn(async () => {
    backend.calls.push('recalculate');
    if (backend.recalculation_fails) throw 'engine stopped';
    return {};
  }),
}));
vi.mock('../../lib/statements', () => ({
  find_finalized_period_covering: vi.fn(async (date: string) => {
    backend.calls.push(`guard ${date}`);
    return backend.periods.get(date) ?? null;
  }),
  restore_punches: vi.fn(),
  ui_insert_edit_log_entry: vi.fn(),
}));
vi.mock('../../lib/shell', () => ({
  show_toast: vi.fn((message: string, type: string, _duration?: number, action?: { run: () => unknown }) => {
    backend.calls.push(`${type}: ${message}`);
    toasts.push({ message, action });
  }),
  terminal_state: { sync_busy: false },
}));

const toasts: { message: string; action?: { run: () => unknown } }[] = [];
const { save_punch_correction } = await import('./correction_actions');
const { build_punch_correction } = await import('./correction');
const { terminal_state } = await import('../../lib/shell');

const session = {
  user_id: '7',
  sessionDate: '2025-03-10',
  records: [{ id: 1, timestamp: '2025-03-10 22:00:00', punch: 0, device_serial: 'SN' }],
  checkIn: '2025-03-10 22:00:00',
  checkOut: null,
};
const overnight = build_punch_correction(session, '22:00', '06:00', '24h')!;

beforeEach(() => {
  backend.periods.clear();
  backend.calls.length = 0;
  backend.recalculation_fails = false;
  backend.changed = true;
  toasts.length = 0;
  terminal_state.sync_busy = false;
});

describe('saving a punch correction', () => {
  it('checks both dates of an overnight check-out before the backend, and stops at a finalized one', async () => {
    backend.periods.set('2025-03-11', { id: 1, name: '', start_date: '2025-03-11', end_date: '2025-03-31' });
    const reload = vi.fn(async () => {});
    expect(await save_punch_correction(session, overnight, '', reload)).toBe(false);
    expect(backend.calls).toEqual(['guard 2025-03-10', 'guard 2025-03-11', 'error: This date is inside finalized payroll period "11/03/2025 → 31/03/2025"']);
    expect(reload).not.toHaveBeenCalled();
  });

  it('reports the success first and the failed recalculation after it; Undo removes the added punch', async () => {
    backend.recalculation_fails = true;
    const reload = vi.fn(async () => {});
    expect(await save_punch_correction(session, overnight, 'forgot', reload)).toBe(true);
    expect(backend.calls.slice(2)).toEqual([
      'apply',
      'recalculate',
      'success: Punch times corrected',
      'warning: The edit was saved, but attendance totals could not refresh: engine stopped',
    ]);
    backend.calls.length = 0;
    await toasts[0].action!.run();
    expect(backend.calls).toEqual(['revert', 'recalculate', 'info: Change undone', 'warning: The edit was saved, but attendance totals could not refresh: engine stopped']);
    const { apply_attendance_correction, revert_attendance_correction } = await import('../../lib/commands');
    expect(apply_attendance_correction).toHaveBeenLastCalledWith(overnight, '7', '2025-03-10', 'forgot', { checkInId: 1, checkOutId: null });
    expect(revert_attendance_correction).toHaveBeenCalledWith({ edits: [], deleteIds: [9], restorePunches: [], userId: '7', workDate: '2025-03-10', decision });
  });

  it('says so when the correction changes nothing, and offers no Undo', async () => {
    backend.changed = false;
    const reload = vi.fn(async () => {});
    expect(await save_punch_correction(session, overnight, '', reload)).toBe(true);
    expect(backend.calls.slice(2)).toEqual(['apply', 'info: Nothing to correct — the session already has these times']);
    expect(toasts[0].action).toBeUndefined();
  });

  it('refuses while a sync runs', async () => {
    terminal_state.sync_busy = true;
    expect(await save_punch_correction(session, overnight, '', async () => {})).toBe(false);
    expect(backend.calls).toEqual(['warning: A sync is already in progress']);
  });
});
