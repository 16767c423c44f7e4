// Saving a punch correction and taking it back from its notification.
import {
  apply_attendance_correction,
  revert_attendance_correction,
  type CorrectionRequest,
  type PunchSnapshot,
  type RevertEdit,
  type StoredDecision,
} from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { show_toast } from '../../lib/shell';
import { correction_touched_dates, find_session_check_records, type CorrectionSession } from './correction';
import { confirm_dates_not_finalized, punch_edit_state, recalculate_after_change, refuse_while_busy, warn_after_success } from './punch_edits.svelte';

export type CorrectionUndo = {
  edits: RevertEdit[];
  addedIds: number[];
  mergedPunches: PunchSnapshot[];
  decision: StoredDecision | null;
  // The history entry taken back; none for the Undo of the notice.
  sourceLogId: number | null;
  userId: string;
  workDate: string;
  from: string;
  to: string;
};

// Answers whether the correction was saved; a refusal or failure leaves the
// dialog open with its values.
export async function save_punch_correction(
  session: CorrectionSession,
  request: CorrectionRequest,
  reason: string,
  reload: () => Promise<void>,
): Promise<boolean> {
  if (refuse_while_busy()) return false;
  try {
    const dates = correction_touched_dates(request, session.sessionDate);
    const from = dates[0];
    const to = dates[dates.length - 1];
    if (!(await confirm_dates_not_finalized(dates))) return false;
    // The times typed are the session's: its own punches, moved or kept,
    // and the one an addition supplies are stored as the owner's decision.
    const { check_in, check_out } = find_session_check_records(session);
    const corrected = { checkInId: check_in ? Number(check_in.id) : null, checkOutId: check_out ? Number(check_out.id) : null };
    const result = await apply_attendance_correction(request, session.user_id, session.sessionDate, reason, corrected);
    if (result.changed === false) {
      show_toast(translate('attendance.correction.unchanged'), 'info');
      return true;
    }
    const undo: CorrectionUndo = {
      edits: request.edits.map((edit) => ({ id: edit.id, fromTimestamp: edit.timestamp, timestamp: edit.prevTimestamp })),
      addedIds: result.addedIds ?? [],
      mergedPunches: result.mergedPunches ?? [],
      decision: result.decision ?? null,
      sourceLogId: result.logId ?? null,
      userId: session.user_id,
      workDate: session.sessionDate,
      from,
      to,
    };
    const warning = await recalculate_after_change(session.user_id, from, to);
    await reload();
    show_toast(translate('attendance.correction.saved'), 'success', 8000, {
      label: translate('common.undo'),
      run: () => undo_punch_correction(undo, reload),
    });
    warn_after_success(warning);
    return true;
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return false;
  }
}

// The one road back from a correction, for its Undo and for its entry in the
// edit history alike: everything the correction did goes back together, the
// owner's decision on the session with its punches.
export async function revert_correction(undo: CorrectionUndo): Promise<void> {
  await revert_attendance_correction({
    edits: undo.edits,
    deleteIds: undo.addedIds,
    restorePunches: undo.mergedPunches,
    userId: undo.userId,
    workDate: undo.workDate,
    decision: undo.decision,
    ...(undo.sourceLogId === null ? {} : { sourceLogId: undo.sourceLogId }),
  });
}

export async function undo_punch_correction(undo: CorrectionUndo, reload: () => Promise<void>): Promise<void> {
  punch_edit_state.undoing = true;
  try {
    await revert_correction(undo);
    const warning = await recalculate_after_change(undo.userId, undo.from, undo.to);
    await reload();
    show_toast(translate('attendance.bulk.undo_toast'), 'info');
    warn_after_success(warning);
  } catch (error) {
    show_toast(error_message_text(error), 'error');
  } finally {
    punch_edit_state.undoing = false;
  }
}
