// Taking back one entry of the edit history, according to its action.
import { restore_deleted_attendance, revert_attendance_correction } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { show_toast } from '../../lib/shell';
import { revert_correction } from './correction_actions';
import { correction_undo_of_entry, edit_log_entry_date_range, entry_ids, type EditLogEntry } from './edit_log';
import {
  confirm_date_not_finalized,
  deleted_punches_of,
  log_punch_visibility_changes,
  punch_edit_state,
  recalculate_after_change,
  refuse_while_busy,
  revert_merge,
  show_revert_unavailable,
  warn_after_success,
  type PageHooks,
} from './punch_edits.svelte';

async function undo_edit_time(entry: EditLogEntry, hooks: PageHooks): Promise<boolean> {
  const undo = correction_undo_of_entry(entry, hooks.punches());
  if (!undo) {
    show_revert_unavailable();
    return false;
  }
  await revert_correction(undo);
  return true;
}

async function undo_addition(entry: EditLogEntry): Promise<boolean> {
  const ids = entry_ids(entry);
  if (ids.length === 0) {
    show_revert_unavailable();
    return false;
  }
  await revert_attendance_correction({ edits: [], deleteIds: ids, restorePunches: [], userId: entry.user_id, workDate: entry.work_date });
  return true;
}

async function restore_from_log_entry(entry: EditLogEntry, hooks: PageHooks): Promise<boolean> {
  const ids = entry_ids(entry);
  if (ids.length === 0 || !(await confirm_date_not_finalized(entry.work_date))) return false;
  const punches = deleted_punches_of(ids, entry.user_id, hooks);
  if (punches === null) {
    show_revert_unavailable();
    return false;
  }
  const restored = await restore_deleted_attendance(ids, entry.user_id, entry.work_date);
  if (restored !== ids.length) {
    show_revert_unavailable();
    return false;
  }
  await log_punch_visibility_changes('restore_punch', punches, 'revert');
  return true;
}

export async function undo_edit_log_entry(entry: EditLogEntry, hooks: PageHooks): Promise<boolean> {
  if (refuse_while_busy()) return false;
  punch_edit_state.undoing = true;
  try {
    // The entries are read afresh when the panel opens; the page's punches,
    // which the reverts below check against, perhaps not since the change.
    await hooks.reload();
    let done: boolean;
    switch (entry.action) {
      case 'edit_time':
        done = await undo_edit_time(entry, hooks);
        break;
      case 'add_punch':
      case 'add_session':
        done = await undo_addition(entry);
        break;
      case 'delete_punch':
        done = await restore_from_log_entry(entry, hooks);
        break;
      case 'merge':
        done = await revert_merge(entry_ids(entry), entry.user_id, entry.work_date, Number(entry.id), hooks);
        break;
      default:
        show_revert_unavailable();
        done = false;
    }
    if (!done) return false;
    const range = edit_log_entry_date_range(entry);
    const warning = await recalculate_after_change(entry.user_id, range.from, range.to);
    await hooks.reload();
    show_toast(translate('attendance.edit_log.reverted'), 'success');
    warn_after_success(warning);
    return true;
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return false;
  } finally {
    punch_edit_state.undoing = false;
  }
}
