// Tooltips: the kit's root and trigger as they are; one provider near the root
// of the page sets the opening delay for all of them.
import { Tooltip as TooltipPrimitive } from 'bits-ui';

export const Tooltip = TooltipPrimitive.Root;
export const TooltipTrigger = TooltipPrimitive.Trigger;
export { default as TooltipProvider } from './TooltipProvider.svelte';
export { default as TooltipContent } from './TooltipContent.svelte';
