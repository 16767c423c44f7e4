// What pages use of the shell: the way between pages, the intents, the
// notification store, the connection-lost banner, the command palette and
// its page actions, the search indexes, the terminal state, the reload
// counter and the reads again of a page shown after a possible change.
export { page_ids, page_available, switch_page } from './navigation.svelte';
export type { PageId } from './navigation.svelte';
export {
  attendance_view_intent,
  payroll_view_intent,
  new_employee_intent,
  page_search_intent,
  request_attendance_hours,
  request_attendance_exceptions,
  request_attendance_late,
  request_payroll_view,
  request_new_employee,
  request_page_search,
  follow_page_search,
} from './intents.svelte';
export { show_toast, dismiss_toast, pause_toast, resume_toast, toasts } from './toasts.svelte';
export type { Toast, ToastKind, ToastAction } from './toasts.svelte';
export { terminal_state } from './terminal_state.svelte';
export type { DeviceInfo, ProgressRow, ProgressStatus, SyncStatus, TerminalState } from './terminal_state.svelte';
export { data_refresh_key, raise_data_refresh_key } from './shell_state.svelte';
export { reread_when_shown_again } from './page_showings.svelte';
export {
  connection_lost_banner,
  show_connection_lost,
  hide_connection_lost,
  set_connection_lost_busy,
} from './connection_banner.svelte';
export { palette_state, page_action_registry } from './palette.svelte';
export type { PageAction } from './palette.svelte';
export { build_attendance_search_index, build_employee_search_index, employee_names } from './search_index';
