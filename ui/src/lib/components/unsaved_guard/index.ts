export { default as UnsavedEditsPrompt } from './UnsavedEditsPrompt.svelte';
export { UnsavedGuard } from './unsaved_guard.svelte';
