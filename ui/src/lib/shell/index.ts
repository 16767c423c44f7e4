// What pages use of the shell: the way between pages, the intents, the
// notification store, the terminal state and the reload counter.
export { page_ids, page_available, switch_page } from './navigation.svelte';
export type { PageId } from './navigation.svelte';
export {
  attendance_view_intent,
  payroll_view_intent,
  new_employee_intent,
  request_attendance_hours,
  request_attendance_exceptions,
  request_attendance_late,
  request_payroll_view,
  request_new_employee,
} from './intents.svelte';
export { show_toast, dismiss_toast, pause_toast, resume_toast, toasts } from './toasts.svelte';
export type { Toast, ToastKind, ToastAction } from './toasts.svelte';
export { terminal_state } from './terminal_state.svelte';
export type { DeviceInfo, SyncStatus, TerminalState } from './terminal_state.svelte';
export { data_refresh_key, raise_data_refresh_key } from './shell_state.svelte';
