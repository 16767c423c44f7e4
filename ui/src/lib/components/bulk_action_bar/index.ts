export { default as BulkActionBar } from './BulkActionBar.svelte';
