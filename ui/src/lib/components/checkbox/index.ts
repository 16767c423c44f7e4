export { default as Checkbox } from './Checkbox.svelte';
export { checkbox_class } from './checkbox_class';
