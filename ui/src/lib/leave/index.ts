// The shared leave dialog and the rules behind it.
export { default as LeaveRequestsDialog } from './LeaveRequestsDialog.svelte';
export * from './leave_dialog';
