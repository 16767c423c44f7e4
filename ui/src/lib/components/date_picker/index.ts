export { default as DatePicker } from './DatePicker.svelte';
export {
  parse_value_text,
  value_text,
  read_bounds,
  within_bounds,
  error_text,
  full_date_text,
} from './date_picker';
export type { DateBounds, StartView } from './date_picker';
