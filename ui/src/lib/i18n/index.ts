// Texts, language, dates and text size for every page.
export { translate, translate_count, isolated, current_language, set_language, detect_os_language, text_direction } from './language.svelte';
export type { Dictionary } from './language.svelte';
export {
  date_locale,
  parse_date_text,
  format_date_text,
  read_shown_date,
  calendar_date_text,
  time_text,
  day_period_text,
  shown_time_format,
  date_time_text,
  set_time_format_source,
} from './dates';
export type { TimeFormat } from './dates';
export { duration_text, hours_minutes_text, hours_unit_text } from './durations';
export { list_text } from './lists';
export { change_arrow, change_text } from './arrows';
export { set_text_size, load_text_size, current_text_size } from './text_size';
export type { TextSize } from './text_size';
