// The statements the pages run over the interface's own connection.
export * from './decided_sessions';
export { read_finalized_periods, type FinalizedPeriods } from './finalized_periods';
export * from './employees';
export {
  list_live_punch_keys,
  list_punches,
  list_punch_device_serials,
  punch_date_bounds,
  read_dashboard_counts,
  daily_punch_counts,
  set_punch_approval,
  set_approval_for_punches,
  set_approvals_grouped,
  set_punch_note,
  set_note_for_punches,
  set_notes_individually,
  soft_delete_punch,
  restore_punch,
  soft_delete_punches,
  soft_delete_live_pair,
  restore_punches,
  insert_manual_punch,
  ui_insert_edit_log_entry,
  list_edit_log,
  find_finalized_period_covering,
} from './punches';
export type { ManualPunch, EditLogEntry, PayrollPeriod } from './punches';
export * from './shift_rules';
export * from './terminal';
