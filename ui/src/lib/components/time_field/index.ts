export { default as TimeField } from './TimeField.svelte';
