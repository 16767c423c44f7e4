export { default as SegmentedChoice } from './SegmentedChoice.svelte';
export type { SegmentedChoiceOption } from './segmented_choice_option';
export { segmented_choice_variants } from './segmented_choice_variants';
export type { SegmentedChoiceSize } from './segmented_choice_variants';
