// Punches an employee forgot to make, typed in by the administrator: a lone
// check-in or check-out, or a whole session, saved with its history entry and
// taken back by the toast's Undo.
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import type { TimeFormat } from '../../lib/i18n/dates';
import { add_days } from '../../lib/scheduling';
import type { ManualPunch } from '../../lib/statements';
import { finish_change, run_undo, undo_toast_ms, type RepairBackend } from './repair_backend';
import { parse_typed_time } from '../../lib/time_of_day';

export type ManualSessionPlan = { punches: ManualPunch[]; overnight: boolean };

const date_form = /^\d{4}-\d{2}-\d{2}$/;

function manual_punch(user_id: string, date: string, time: string, check_out: boolean): ManualPunch {
  return {
    timestamp: `${date} ${time}:00`,
    user_id,
    status: 0,
    punch: check_out ? 1 : 0,
    punch_label: check_out ? 'check-out' : 'check-in',
    device_serial: 'MANUAL',
  };
}

// None without an employee or a date, when a filled time does not read,
// when both are empty or when both are the same time. A check-out not later
// than the check-in falls on the next day.
export function build_manual_session_punches(
  user_id: string | null | undefined,
  date: string,
  clock_in: string,
  clock_out: string,
  mode: TimeFormat,
): ManualSessionPlan | null {
  if (!user_id || !date_form.test(date)) return null;
  const typed_in = clock_in.trim();
  const typed_out = clock_out.trim();
  const time_in = typed_in === '' ? null : parse_typed_time(typed_in, mode);
  const time_out = typed_out === '' ? null : parse_typed_time(typed_out, mode);
  if ((typed_in !== '' && time_in === null) || (typed_out !== '' && time_out === null)) return null;
  if (time_in === null && time_out === null) return null;
  if (time_in === null) return { punches: [manual_punch(user_id, date, time_out!, true)], overnight: false };
  if (time_out === null) return { punches: [manual_punch(user_id, date, time_in, false)], overnight: false };
  if (time_in === time_out) return null;
  const overnight = time_out < time_in;
  const out_date = overnight ? add_days(date, 1) : date;
  return { punches: [manual_punch(user_id, date, time_in, false), manual_punch(user_id, out_date, time_out, true)], overnight };
}

const is_lone_check_out = (punches: readonly { punch: number }[]) => punches.length === 1 && Number(punches[0].punch) === 1;

// The dates a save touches: the punches' own, and for a lone check-out the
// day before, whose open check-in it may close.
export function manual_session_dates(plan: ManualSessionPlan, date: string): string[] {
  const dates = new Set(plan.punches.map((punch) => punch.timestamp.slice(0, 10)));
  if (is_lone_check_out(plan.punches)) dates.add(add_days(date, -1));
  return [...dates].sort();
}

export type ManualSessionSaved = { ids: number[]; user_id: string; date: string; lone_check_out: boolean };

// True when the punches were written (the dialog closes); false when the
// save was refused before anything changed (the dialog keeps its values).
export async function save_manual_session(
  plan: ManualSessionPlan,
  date: string,
  reason: string,
  backend: RepairBackend,
): Promise<boolean> {
  if (backend.refuse_while_busy()) return false;
  const user_id = plan.punches[0].user_id;
  const dates = manual_session_dates(plan, date);
  for (const day of dates) if (!(await backend.confirm_date_not_finalized(day))) return false;

  const ids: number[] = [];
  const saved = (): ManualSessionSaved => ({ ids: [...ids], user_id, date, lone_check_out: is_lone_check_out(plan.punches) });
  const undo = { label: translate('common.undo'), run: () => undo_manual_session(saved(), backend) };
  try {
    for (const punch of plan.punches) {
      const id = await backend.insert_manual_punch(punch);
      if (id > 0) ids.push(id);
    }
  } catch (error) {
    backend.notify(error_message_text(error), 'error', undo_toast_ms, ids.length > 0 ? undo : undefined);
    if (ids.length === 0) return false;
    await backend.reload();
    return true;
  }

  const stamp = (check_out: boolean) => plan.punches.find((punch) => Number(punch.punch) === (check_out ? 1 : 0))?.timestamp ?? null;
  const last_punch_date = plan.punches.map((punch) => punch.timestamp.slice(0, 10)).sort().at(-1)!;
  await finish_change(
    backend,
    {
      action: 'add_session',
      user_id,
      work_date: date,
      attendance_ids: ids,
      old_value: null,
      new_value: JSON.stringify({ check_in: stamp(false), check_out: stamp(true) }),
      reason,
    },
    { user_id, from: dates[0], to: last_punch_date },
    translate('attendance.add_session.toast'),
    undo,
  );
  return true;
}

// Hides the inserted punches that are still live and still the employee's.
export function undo_manual_session(saved: ManualSessionSaved, backend: RepairBackend): Promise<void> {
  const dates = saved.lone_check_out ? [add_days(saved.date, -1), saved.date] : [saved.date, add_days(saved.date, 1)];
  return run_undo(backend, { user_id: saved.user_id, from: dates[0], to: dates[1] }, async () => {
    const wanted = new Set(saved.ids);
    const records = backend
      .punches()
      .filter((record) => wanted.has(record.id) && !record.deleted_at && String(record.user_id) === saved.user_id);
    if (records.length === 0) {
      backend.notify(translate('attendance.edit_log.revert_unavailable'), 'warning');
      return false;
    }
    for (const day of dates) if (!(await backend.confirm_date_not_finalized(day))) return false;
    await backend.soft_delete_punches(records.map((record) => record.id));
    await backend.log_punch_visibility_changes('delete_punch', records, 'undo');
    return true;
  });
}
