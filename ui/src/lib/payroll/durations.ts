// Durations as the payroll screens write them: whole hours, then two-digit
// minutes, by the formatter every page shares.
import { duration_text } from '../i18n';

export function format_minutes(minutes: number): string {
  return duration_text(minutes, { two_digit_minutes: true });
}
