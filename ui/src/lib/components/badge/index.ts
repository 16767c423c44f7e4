export { default as Badge } from './Badge.svelte';
export { badge_variants } from './badge_variants';
export type { BadgeVariant } from './badge_variants';
