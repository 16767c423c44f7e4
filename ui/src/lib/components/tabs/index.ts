// Tabs: a list of tab buttons and one panel per tab. The list is horizontal or
// vertical; the arrow keys along it move to the next or previous tab and
// select it, wrapping (in right-to-left text ArrowLeft is the next one), Home
// and End go to the first and last. Panels not selected are hidden but stay
// built, so what they hold survives a change of tab.
export { default as Tabs } from './Tabs.svelte';
export { default as TabsList } from './TabsList.svelte';
export { default as TabsTrigger } from './TabsTrigger.svelte';
export { default as TabsContent } from './TabsContent.svelte';
