// The side sheet is a dialog that comes in from a window edge: the kit's
// dialog parts, with the dialog's overlay, title and description as they are.
import { Dialog as DialogPrimitive } from 'bits-ui';

export const Sheet = DialogPrimitive.Root;
export const SheetTrigger = DialogPrimitive.Trigger;
export const SheetPortal = DialogPrimitive.Portal;
export const SheetClose = DialogPrimitive.Close;
export { default as SheetOverlay } from '../dialog/DialogOverlay.svelte';
export { default as SheetTitle } from '../dialog/DialogTitle.svelte';
export { default as SheetDescription } from '../dialog/DialogDescription.svelte';
export { default as SheetContent } from './SheetContent.svelte';
export { default as SheetHeader } from './SheetHeader.svelte';
export { default as SheetBody } from './SheetBody.svelte';
export { default as SheetFooter } from './SheetFooter.svelte';
export { sheet_variants } from './sheet_variants';
export type { SheetSide } from './sheet_variants';
