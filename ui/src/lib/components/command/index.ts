export { default as Command } from './Command.svelte';
export { default as CommandInput } from './CommandInput.svelte';
export { default as CommandList } from './CommandList.svelte';
export { default as CommandGroup } from './CommandGroup.svelte';
export { default as CommandItem } from './CommandItem.svelte';
export { default as CommandSeparator } from './CommandSeparator.svelte';
export { default as CommandEmpty } from './CommandEmpty.svelte';
