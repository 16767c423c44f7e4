import { Select as SelectPrimitive } from 'bits-ui';

export { default as Select } from './Select.svelte';
export { default as SelectTrigger } from './SelectTrigger.svelte';
export { default as SelectContent } from './SelectContent.svelte';
export { default as SelectItem } from './SelectItem.svelte';
export { default as SelectScrollUpButton } from './SelectScrollUpButton.svelte';
export { default as SelectScrollDownButton } from './SelectScrollDownButton.svelte';
export { select_trigger_variants } from './select_trigger_variants';
export type { SelectTriggerSize } from './select_trigger_variants';
export { selection_text } from './selection_text';
export type { SelectOption } from './selection_text';

// The unstyled parts, for a select composed by hand from the styled ones above.
export const SelectRoot = SelectPrimitive.Root;
export const SelectGroup = SelectPrimitive.Group;
