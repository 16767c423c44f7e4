import { Popover as PopoverPrimitive } from 'bits-ui';

export { default as PopoverTrigger } from './PopoverTrigger.svelte';
export { default as PopoverContent } from './PopoverContent.svelte';

// The root holds only the open state and draws nothing, so it needs no styling.
export const Popover = PopoverPrimitive.Root;
export const PopoverClose = PopoverPrimitive.Close;
