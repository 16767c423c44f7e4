// The repairs' backend as the records page runs it: the shared editing
// guards and history writers, the interface's own statements and the engine.
import { run_recalculation } from '../../lib/commands';
import { show_toast } from '../../lib/shell';
import { insert_manual_punch, soft_delete_live_pair, soft_delete_punches, ui_insert_edit_log_entry } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';
import { confirm_date_not_finalized, log_punch_visibility_changes, punch_edit_state, refuse_while_busy, revert_merge, type PageHooks } from './punch_edits.svelte';
import type { RepairBackend } from './repair_backend';

export function live_repair_backend(hooks: PageHooks & { punches: () => readonly AttendanceRecord[] }): RepairBackend {
  return {
    refuse_while_busy,
    confirm_date_not_finalized,
    set_undo_running: (running) => (punch_edit_state.undoing = running),
    punches: hooks.punches,
    insert_manual_punch,
    soft_delete_punches,
    soft_delete_live_pair,
    ui_insert_edit_log_entry,
    log_punch_visibility_changes,
    revert_merge: (ids, user_id, work_date, source_log_id) => revert_merge(ids, user_id, work_date, source_log_id, hooks),
    recalculate: run_recalculation,
    reload: hooks.reload,
    notify: show_toast,
  };
}
