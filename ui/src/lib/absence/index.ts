// The shared absence dialog and the rules behind it.
export { default as AbsenceDialog } from './AbsenceDialog.svelte';
export * from './absence';
