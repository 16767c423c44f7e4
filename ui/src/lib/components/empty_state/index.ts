export { default as EmptyStateBlock } from './EmptyStateBlock.svelte';
export type { EmptyStateIcon, EmptyStateTone } from './empty_state';
