import type { LucideIcon } from '@lucide/svelte';

// One option of a segmented choice; the icon, when given, stands before the label.
export type SegmentedChoiceOption = { value: string; label: string; icon?: LucideIcon };
