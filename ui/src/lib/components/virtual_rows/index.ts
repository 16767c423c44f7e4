export { default as VirtualRows } from './VirtualRows.svelte';
export { row_window, step_row } from './virtual_rows';
export type { RowWindow } from './virtual_rows';
