// The action menu behind a trigger (a row's or a sheet's "more" button): the
// kit's dropdown menu, which moves by arrow keys, acts on Enter and Space and
// closes on Escape, returning focus to the trigger.
import { DropdownMenu as MenuPrimitive } from 'bits-ui';

export { default as Menu } from './Menu.svelte';
export const MenuTrigger = MenuPrimitive.Trigger;
export { default as MenuContent } from './MenuContent.svelte';
export { default as MenuItem } from './MenuItem.svelte';
export { default as MenuSeparator } from './MenuSeparator.svelte';
