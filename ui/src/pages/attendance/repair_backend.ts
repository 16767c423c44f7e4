// What the manual-session and merge saves need from the page: its guards,
// statements, recalculation, reload and notifications. The page hands the
// live ones; tests hand their own.
import type { RecalculationRequest } from '../../lib/commands';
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
export async function follow_up(steps: Array<() => Promise<unknown>>): Promise<unknown> {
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
