export { default as InputGroup } from './InputGroup.svelte';
export { default as InputGroupAddon } from './InputGroupAddon.svelte';
export { default as InputGroupInput } from './InputGroupInput.svelte';
export { default as InputGroupTextarea } from './InputGroupTextarea.svelte';
export { default as InputGroupText } from './InputGroupText.svelte';
export { default as InputGroupButton } from './InputGroupButton.svelte';
export { input_group_addon_variants } from './input_group_addon';
export type { InputGroupAddonAlign } from './input_group_addon';
