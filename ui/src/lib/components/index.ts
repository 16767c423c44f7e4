// The shared components every page builds from. Each folder also exposes its
// own parts; this is the one import a page needs.
export * from './badge';
export * from './bulk_action_bar';
export * from './button';
export * from './checkbox';
export * from './command';
export * from './date_picker';
export * from './dialog';
export * from './empty_state';
export * from './input_group';
export * from './line_chart';
export * from './menu';
export * from './page_header';
export * from './popover';
export * from './segmented_choice';
export * from './select';
export * from './sheet';
export * from './skeleton';
export * from './switch';
export * from './tabs';
export * from './textarea';
export * from './trend_chart_dialog';
export * from './tooltip';
export * from './unsaved_guard';
export * from './virtual_rows';
export { class_names } from './class_names';
export { field_class } from './field_class';
export { name_hash, name_initials, name_tint, name_tone } from './name_colors';
