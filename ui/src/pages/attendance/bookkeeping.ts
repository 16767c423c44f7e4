// The administrator's bookkeeping on punches: review flags and notes (with an
// Undo that puts the earlier values back), and moving punches to the trash
// and back (with edit-history entries and a recalculation).
import { error_message_text } from '../../lib/errors';
import { translate, translate_count } from '../../lib/i18n';
import { show_toast } from '../../lib/shell';
import {
  restore_punch,
  restore_punches,
  set_approval_for_punches,
  set_approvals_grouped,
  set_note_for_punches,
  set_notes_individually,
  soft_delete_punch,
  soft_delete_punches,
} from '../../lib/statements';
import {
  log_punch_visibility_changes,
  punch_edit_state,
  refresh_after_visibility_change,
  show_revert_unavailable,
  type EditedPunch,
  type PageHooks,
} from './punch_edits.svelte';

export type BookkeepingPunch = EditedPunch & { approved?: unknown; note?: unknown };
export type FlagAction = 'approve' | 'excuse' | 'deduct';
export type BulkAction = FlagAction | 'delete';

export const flag_values: Record<FlagAction, number> = { approve: 1, excuse: -1, deduct: -2 };
const flag_toasts: Record<FlagAction, string> = {
  approve: 'attendance.bulk.approved_toast',
  excuse: 'attendance.bulk.excused_toast',
  deduct: 'attendance.bulk.deducted_toast',
};

const undo_window_ms = 8000;

// Undo runs under the page's undo flag, so no other change starts meanwhile.
async function undoing(work: () => Promise<void>): Promise<void> {
  punch_edit_state.undoing = true;
  try {
    await work();
  } catch (error) {
    show_toast(error_message_text(error), 'error');
  } finally {
    punch_edit_state.undoing = false;
  }
}

function offer_undo(message: string, undo: () => Promise<void>): void {
  show_toast(message, 'success', undo_window_ms, { label: translate('common.undo'), run: () => undoing(undo) });
}

export async function apply_review_flag(punches: readonly BookkeepingPunch[], action: FlagAction, reload: () => Promise<void>): Promise<void> {
  const earlier = punches.map((punch) => ({ id: punch.id, approved: Number(punch.approved ?? 0) || 0 }));
  try {
    const count = await set_approval_for_punches(
      punches.map((punch) => punch.id),
      flag_values[action],
    );
    await reload();
    offer_undo(translate_count(flag_toasts[action], count), async () => {
      await set_approvals_grouped(earlier);
      await reload();
      show_toast(translate('attendance.bulk.undo_toast'), 'info');
    });
  } catch (error) {
    show_toast(error_message_text(error), 'error');
  }
}

export async function apply_bulk_note(punches: readonly BookkeepingPunch[], note: string, reload: () => Promise<void>): Promise<boolean> {
  const earlier = punches.map((punch) => ({ id: punch.id, note: String(punch.note ?? '') }));
  try {
    const count = await set_note_for_punches(
      punches.map((punch) => punch.id),
      note,
    );
    await reload();
    offer_undo(translate_count('attendance.bulk.note_saved', count), async () => {
      await set_notes_individually(earlier);
      await reload();
      show_toast(translate('attendance.bulk.undo_toast'), 'info');
    });
    return true;
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return false;
  }
}

// One record: its own statement and toast; several: the bulk ones.
export async function delete_punches(punches: readonly BookkeepingPunch[], hooks: PageHooks, single = false): Promise<boolean> {
  if (punches.length === 0) return false;
  let count: number;
  try {
    if (single) {
      await soft_delete_punch(punches[0].id);
      count = 1;
    } else {
      count = await soft_delete_punches(punches.map((punch) => punch.id));
    }
  } catch (error) {
    // The database refuses punches of finalized periods with its own text.
    show_toast(error_message_text(error), 'error');
    return false;
  }
  await log_punch_visibility_changes('delete_punch', punches, 'delete');
  offer_undo(single ? translate('attendance.deleted') : translate_count('attendance.bulk.deleted_toast', count), () => undo_delete(punches, hooks));
  await refresh_after_visibility_change(punches, hooks);
  return true;
}

// Only the punches still in the trash come back.
async function undo_delete(punches: readonly BookkeepingPunch[], hooks: PageHooks): Promise<void> {
  // The punches as stored now, not as the page last drew them.
  await hooks.reload();
  const deleted = new Set(hooks.punches().filter((punch) => punch.deleted_at).map((punch) => punch.id));
  const back = punches.filter((punch) => deleted.has(punch.id));
  if (back.length > 0) {
    await restore_punches(back.map((punch) => punch.id));
    await log_punch_visibility_changes('restore_punch', back, 'restore');
    await refresh_after_visibility_change(back, hooks);
  }
  show_toast(translate('attendance.bulk.undo_toast'), 'info');
}

export async function restore_record(punch: BookkeepingPunch, hooks: PageHooks): Promise<void> {
  try {
    await restore_punch(punch.id);
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return;
  }
  await log_punch_visibility_changes('restore_punch', [punch], 'restore');
  show_toast(translate('attendance.restored'), 'success');
  await refresh_after_visibility_change([punch], hooks);
}

// A session's deleted punches, or with `everything` every deleted punch the
// page holds, in one statement: one refused punch keeps them all in the trash.
export async function restore_many(
  punches: readonly BookkeepingPunch[],
  hooks: PageHooks,
  progress?: (done: number, total: number) => void,
): Promise<boolean> {
  const deleted = punches.filter((punch) => punch.deleted_at);
  if (deleted.length === 0) return false;
  let count: number;
  try {
    count = await restore_punches(deleted.map((punch) => punch.id));
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return false;
  }
  if (count < deleted.length) {
    show_revert_unavailable();
    await hooks.reload();
    return false;
  }
  await log_punch_visibility_changes('restore_punch', deleted, 'restore');
  show_toast(count === 1 ? translate('attendance.restored') : translate('attendance.restored_all', { count }), 'success');
  await refresh_after_visibility_change(deleted, hooks, progress);
  return true;
}
