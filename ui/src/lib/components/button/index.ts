export { default as Button } from './Button.svelte';
export { button_variants } from './button_variants';
export type { ButtonSize, ButtonVariant } from './button_variants';
