// What the manual-session and merge saves need from the page: its guards,
// statements, recalculation, reload and notifications. The page hands the
// live ones; tests hand their own.
import type { RecalculationRequest } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import type { ToastAction, ToastKind } from '../../lib/shell';
import type { EditLogEntry, ManualPunch } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';

export type RepairBackend = {
  refuse_while_busy: () => boolean;
  confirm_date_not_finalized: (date: string) => Promise<boolean>;
  set_undo_running: (running: boolean) => void;
  punches: () => readonly AttendanceRecord[];
  insert_manual_punch: (punch: ManualPunch) => Promise<number>;
  soft_delete_punches: (ids: number[]) => Promise<number>;
  soft_delete_live_pair: (ids: readonly [number, number]) => Promise<number>;
  ui_insert_edit_log_entry: (entry: EditLogEntry) => Promise<void>;
  log_punch_visibility_changes: (action: 'delete_punch' | 'restore_punch', records: readonly AttendanceRecord[], reason: string) => Promise<void>;
  revert_merge: (ids: number[], user_id: string, work_date: string, source_log_id: number | null) => Promise<boolean>;
  recalculate: (request: RecalculationRequest) => Promise<unknown>;
  reload: () => Promise<void>;
  notify: (message: string, type: ToastKind, duration?: number, action?: ToastAction) => unknown;
};

// Undo stays offered as long as the toast that carries it.
export const undo_toast_ms = 8000;

// Runs each step after a change was written; the first failure is kept
// and the later steps still run, so totals and the page follow the change.
async function follow_up(steps: Array<() => Promise<unknown>>): Promise<unknown> {
  let failure: unknown = undefined;
  let failed = false;
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      if (!failed) failure = error;
      failed = true;
    }
  }
  if (failed) throw failure;
  return undefined;
}

type Range = { user_id: string; from: string; to: string };

const recalculation = (range: Range): RecalculationRequest => ({
  fromDate: range.from,
  toDate: range.to,
  userId: range.user_id,
  dryRun: false,
  skipFinalizedPeriods: true,
});

// After a save changed punches: its history entry, the employee's
// recalculation and a reload; then the success text, or the first failure's
// text as an error, both offering Undo.
export async function finish_change(backend: RepairBackend, entry: EditLogEntry, range: Range, success: string, undo: ToastAction): Promise<void> {
  try {
    await follow_up([() => backend.ui_insert_edit_log_entry(entry), () => backend.recalculate(recalculation(range)), () => backend.reload()]);
    backend.notify(success, 'success', undo_toast_ms, undo);
  } catch (error) {
    backend.notify(error_message_text(error), 'error', undo_toast_ms, undo);
  }
}

// An undo under the page's undo flag: `change` answers false when it was
// refused (and has said why); otherwise the recalculation and the reload.
export async function run_undo(backend: RepairBackend, range: Range, change: () => Promise<boolean>): Promise<void> {
  if (backend.refuse_while_busy()) return;
  backend.set_undo_running(true);
  try {
    if (!(await change())) return;
    await follow_up([() => backend.recalculate(recalculation(range)), () => backend.reload()]);
    backend.notify(translate('attendance.bulk.undo_toast'), 'info');
  } catch (error) {
    backend.notify(error_message_text(error), 'error', undo_toast_ms);
  } finally {
    backend.set_undo_running(false);
  }
}
