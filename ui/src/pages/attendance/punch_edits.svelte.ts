// The steps every punch change of the records page shares: refusing while a
// sync or an undo runs, refusing dates of finalized payroll periods, writing
// the page's own trash entries to the edit history, and recalculating the
// touched employees and dates afterwards.
import { run_recalculation } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { finalized_period_name } from '../../lib/payroll/period_name';
import { isolated, translate } from '../../lib/i18n';
import { add_days } from '../../lib/pairing/timestamps';
import { show_toast, terminal_state } from '../../lib/shell';
import { find_finalized_period_covering, restore_punches, ui_insert_edit_log_entry } from '../../lib/statements';

// Set while an undo runs; every editing action waits for it.
export const punch_edit_state = $state({ undoing: false });

export type EditedPunch = { id: number; timestamp: unknown; user_id: unknown; punch?: unknown; deleted_at?: unknown };

// What the page lends to the steps that need its punches or its reload.
export type PageHooks = {
  punches: () => readonly EditedPunch[];
  // Drops the hours figures so they are computed again.
  drop_hours: () => void;
  // Reads the punches again without the loading rows.
  reload: () => Promise<void>;
};

export function refuse_while_busy(): boolean {
  if (!terminal_state.sync_busy && !punch_edit_state.undoing) return false;
  show_toast(translate('sync.in_progress'), 'warning');
  return true;
}

export async function confirm_date_not_finalized(date: string): Promise<boolean> {
  const period = await find_finalized_period_covering(date);
  if (period === null) return true;
  show_toast(translate('attendance.guard.finalized', { name: isolated(finalized_period_name(period.name, period.start_date, period.end_date)) }), 'error');
  return false;
}

// Every date in order; the first refusal stops.
export async function confirm_dates_not_finalized(dates: readonly string[]): Promise<boolean> {
  for (const date of dates) if (!(await confirm_date_not_finalized(date))) return false;
  return true;
}

const day_of = (punch: EditedPunch) => String(punch.timestamp ?? '').slice(0, 10);
const calendar_date = /^\d{4}-\d{2}-\d{2}$/;

function by_employee(punches: readonly EditedPunch[]): Map<string, EditedPunch[]> {
  const groups = new Map<string, EditedPunch[]>();
  for (const punch of punches) {
    const key = String(punch.user_id);
    groups.set(key, [...(groups.get(key) ?? []), punch]);
  }
  return groups;
}

// One entry per employee and date. A failed write is a warning: the change
// itself stays.
export async function log_punch_visibility_changes(
  action: 'delete_punch' | 'restore_punch',
  punches: readonly EditedPunch[],
  reason: string,
): Promise<void> {
  try {
    for (const [user_id, own] of by_employee(punches)) {
      const days = new Map<string, EditedPunch[]>();
      for (const punch of own) days.set(day_of(punch), [...(days.get(day_of(punch)) ?? []), punch]);
      for (const [work_date, group] of days) {
        const list = JSON.stringify(group.map((punch) => ({ id: punch.id, timestamp: String(punch.timestamp), punch: Number(punch.punch) })));
        await ui_insert_edit_log_entry({
          action,
          user_id,
          work_date,
          attendance_ids: group.map((punch) => punch.id),
          old_value: action === 'delete_punch' ? list : null,
          new_value: action === 'restore_punch' ? list : null,
          reason,
        });
      }
    }
  } catch (error) {
    show_toast(error_message_text(error), 'warning');
  }
}

// The employees one after the other, each from the day before its earliest
// date to the day after its latest; `progress` hears "n of m" as it goes.
export async function refresh_after_visibility_change(
  punches: readonly EditedPunch[],
  hooks: PageHooks,
  progress?: (done: number, total: number) => void,
): Promise<void> {
  hooks.drop_hours();
  const employees = [...by_employee(punches)]
    .map(([user_id, own]) => [user_id, own.map(day_of).filter((day) => calendar_date.test(day)).sort()] as const)
    .filter(([, days]) => days.length > 0);
  try {
    progress?.(0, employees.length);
    for (const [index, [user_id, days]] of employees.entries()) {
      const fromDate = add_days(days[0], -1) ?? days[0];
      const toDate = add_days(days[days.length - 1], 1) ?? days[days.length - 1];
      await run_recalculation({ fromDate, toDate, userId: user_id });
      progress?.(index + 1, employees.length);
    }
  } catch (error) {
    show_toast(translate('attendance.edit_log.refresh_failed', { error: error_message_text(error) }), 'warning');
  }
  await hooks.reload();
}

// The recalculation of one employee over a range after a correction or an
// undo. A failure never hides the change: its warning text is handed back to
// be shown after the success.
export async function recalculate_after_change(user_id: string, from: string, to: string): Promise<string | null> {
  try {
    await run_recalculation({ fromDate: from, toDate: to, userId: user_id });
    return null;
  } catch (error) {
    return translate('attendance.edit_log.refresh_failed', { error: error_message_text(error) });
  }
}

export function warn_after_success(warning: string | null): void {
  if (warning !== null) show_toast(warning, 'warning', 8000);
}

export function show_revert_unavailable(): void {
  show_toast(translate('attendance.edit_log.revert_unavailable'), 'warning');
}

// The ids must be deleted punches of this employee among the loaded ones.
export function deleted_punches_of(ids: readonly number[], user_id: string, hooks: PageHooks): EditedPunch[] | null {
  const loaded = new Map(hooks.punches().map((punch) => [punch.id, punch]));
  const found: EditedPunch[] = [];
  for (const id of ids) {
    const punch = loaded.get(id);
    if (!punch || String(punch.user_id) !== user_id || !punch.deleted_at) return null;
    found.push(punch);
  }
  return found;
}

export async function revert_merge(
  ids: readonly number[],
  user_id: string,
  work_date: string,
  merge_entry_id: number | null,
  hooks: PageHooks,
): Promise<boolean> {
  if (ids.length === 0 || !(await confirm_date_not_finalized(work_date))) return false;
  if (deleted_punches_of(ids, user_id, hooks) === null || (await restore_punches([...ids])) !== ids.length) {
    show_revert_unavailable();
    return false;
  }
  try {
    await ui_insert_edit_log_entry({
      action: 'merge_revert',
      user_id,
      work_date,
      attendance_ids: [...ids],
      old_value: JSON.stringify(merge_entry_id === null ? { restoredIds: ids } : { restoredIds: ids, sourceLogId: merge_entry_id }),
      new_value: null,
      reason: 'revert',
    });
  } catch {
    // The punches are back; a missing history line does not undo that.
  }
  return true;
}
