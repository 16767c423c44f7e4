// The register's own writes of employees to the connected terminal: one from
// the sheet, or the selected ones from the toolbar. Both hold the terminal's
// busy flag, read its users first and write nothing when a slot they would
// write holds somebody else. The single push leaves the push flag alone (the
// sync of all terminals settles it); the bulk push clears it for the
// employees written.
import { device_write_user, get_users } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { isolated, translate } from '../../lib/i18n';
import { show_toast, terminal_state } from '../../lib/shell';
import { clear_push_flags, type Row } from '../../lib/statements';
import {
  check_push_user_id,
  find_terminal_uid_collisions,
  has_leading_zero_id,
  learned_record_widths,
  name_too_long_for_terminal,
  remember_user_record_width,
  reprobe_current_terminal,
  split_pushable_users,
  to_terminal_user_record,
  type PushEmployee,
} from '../../lib/terminal';

export type PushRow = Row & PushEmployee;

// The layout of the terminal may have changed under us; learning it again
// must not hide the failure that led here.
async function relearn_terminal(): Promise<void> {
  try {
    await reprobe_current_terminal();
  } catch {
    // The widths stay as they were.
  }
}

async function adopt_width(learned: number | null, written: { serial: string; width: number }): Promise<number | null> {
  if (written.width === learned) return learned;
  await remember_user_record_width(written.serial, written.width);
  return written.width;
}

function number_without_zeros(user_id: unknown): string {
  return String(user_id ?? '').trim().replace(/^0+/, '') || '0';
}

// True when the employee was written.
export async function push_employee(employee: PushRow): Promise<boolean> {
  const refusal = check_push_user_id(employee);
  if (refusal !== null) {
    show_toast(translate(refusal), 'error');
    return false;
  }
  if (terminal_state.sync_busy) {
    show_toast(translate('sync.in_progress'), 'info');
    return false;
  }
  if (name_too_long_for_terminal(employee.name)) show_toast(translate('users.push_name_truncated'), 'warning');
  if (has_leading_zero_id(employee)) {
    show_toast(translate('users.push.leading_zero_warn', { id: number_without_zeros(employee.user_id) }), 'warning');
  }
  terminal_state.sync_busy = true;
  try {
    const width = learned_record_widths().userRecWidth;
    const [collision] = find_terminal_uid_collisions([employee], await get_users(width));
    if (collision) {
      show_toast(translate('users.push.uid_collision', { uid: collision.occupant.uid, existing: isolated(collision.occupant.name) }), 'error');
      return false;
    }
    await adopt_width(width, await device_write_user(to_terminal_user_record(employee, width), width));
    show_toast(translate('users.push_success', { name: isolated(String(employee.name ?? '')) }), 'success');
    return true;
  } catch (error) {
    await relearn_terminal();
    show_toast(error_message_text(error), 'error');
    return false;
  } finally {
    terminal_state.sync_busy = false;
  }
}

export type BulkPushOutcome = { ok: number; failed: number; total: number };

// `selected` in list order. Null when nothing was attempted.
export async function push_employees(
  selected: PushRow[],
  on_progress: (done: number, total: number) => void = () => {},
): Promise<BulkPushOutcome | null> {
  if (selected.length === 0) return null;
  if (terminal_state.sync_busy) {
    show_toast(translate('sync.in_progress'), 'info');
    return null;
  }
  const { pushable, skipped } = split_pushable_users(selected);
  if (pushable.length === 0) {
    show_toast(translate(skipped[0]?.reason ?? 'users.push.non_numeric_id'), 'warning');
    return null;
  }
  terminal_state.sync_busy = true;
  try {
    let width = learned_record_widths().userRecWidth;
    let terminal_users;
    try {
      terminal_users = await get_users(width);
    } catch (error) {
      await relearn_terminal();
      show_toast(error_message_text(error), 'error');
      return null;
    }
    const collisions = find_terminal_uid_collisions(pushable, terminal_users);
    if (collisions.length > 0) {
      show_toast(translate('users.push.uid_collision_bulk', { count: collisions.length }), 'error');
      return null;
    }
    const written: number[] = [];
    let failed = 0;
    on_progress(0, pushable.length);
    for (const [index, employee] of pushable.entries()) {
      try {
        width = await adopt_width(width, await device_write_user(to_terminal_user_record(employee, width), width));
        written.push(employee.uid);
      } catch {
        failed += 1;
      }
      on_progress(index + 1, pushable.length);
    }
    let flags_failed = false;
    try {
      await clear_push_flags(written);
    } catch (error) {
      flags_failed = true;
      show_toast(error_message_text(error), 'error');
    }
    if (failed > 0 || flags_failed) await relearn_terminal();
    const done = translate('users.push.bulk_done', { ok: written.length, total: pushable.length });
    if (failed === 0) show_toast(done, 'success');
    else show_toast(`${done} — ${translate('users.push.bulk_failed', { failed })}`, 'warning');
    const truncated = pushable.filter((employee) => name_too_long_for_terminal(employee.name)).length;
    if (truncated > 0) show_toast(translate('users.push.bulk_truncated', { count: truncated }), 'warning');
    const zeros = pushable.filter((employee) => has_leading_zero_id(employee)).length;
    if (zeros > 0) show_toast(translate('users.push.leading_zero_bulk', { count: zeros }), 'warning');
    return { ok: written.length, failed, total: pushable.length };
  } finally {
    terminal_state.sync_busy = false;
  }
}
