// Saving a merge of two split sessions and taking it back.
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import type { InterfaceSession } from '../../lib/pairing';
import { merged_span_minutes, span_within_limit, type MergePlan } from './merge_sessions';
import { finish_change, run_undo, type RepairBackend } from './repair_backend';

export type MergeRequest = {
  first: InterfaceSession;
  second: InterfaceSession;
  plan: MergePlan;
  reason: string;
  span_limit_minutes: number;
};

export type MergeSaved = { ids: [number, number]; user_id: string; date: string };

// True when the two punches were hidden (the dialog closes); false when the
// save was refused and nothing changed (the dialog keeps its values).
export async function save_merge(request: MergeRequest, backend: RepairBackend): Promise<boolean> {
  if (backend.refuse_while_busy()) return false;
  const { first, second, plan } = request;
  const date = first.sessionDate;
  const user_id = String(first.user_id);
  if (!(await backend.confirm_date_not_finalized(date))) return false;
  if (!span_within_limit(merged_span_minutes(first, second), request.span_limit_minutes)) {
    backend.notify(translate('attendance.merge.exceeds_limit', { hours: Math.round((request.span_limit_minutes / 60) * 100) / 100 }), 'warning');
    return false;
  }
  let hidden: number;
  try {
    // Both punches go together or neither: one deleted meanwhile by someone
    // else leaves the other live and writes no history entry.
    hidden = await backend.soft_delete_live_pair(plan.deleteIds);
  } catch (error) {
    backend.notify(error_message_text(error), 'error');
    return false;
  }
  if (hidden === 0) {
    backend.notify(translate('attendance.merge.already_gone'), 'error');
    return false;
  }

  const saved: MergeSaved = { ids: [...plan.deleteIds], user_id, date };
  await finish_change(
    backend,
    {
      action: 'merge',
      user_id,
      work_date: date,
      attendance_ids: [...plan.deleteIds],
      old_value: JSON.stringify({ sessions: 2, deleteIds: plan.deleteIds }),
      new_value: JSON.stringify({ check_in: plan.checkIn, check_out: plan.checkOut }),
      reason: request.reason,
    },
    { user_id, from: date, to: date },
    translate('attendance.merge.toast'),
    { label: translate('common.undo'), run: () => undo_merge(saved, backend) },
  );
  return true;
}

// Restores both hidden punches through the edit history's merge revert.
export function undo_merge(saved: MergeSaved, backend: RepairBackend): Promise<void> {
  return run_undo(backend, { user_id: saved.user_id, from: saved.date, to: saved.date }, () =>
    backend.revert_merge([...saved.ids], saved.user_id, saved.date, null),
  );
}
