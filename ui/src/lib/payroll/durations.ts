// Durations as the payroll screens write them: whole hours, then two-digit minutes.
import { hours_minutes_text } from '../i18n';

export function format_minutes(minutes: number): string {
  const whole = Math.round(Number.isFinite(minutes) ? minutes : 0);
  const sign = whole < 0 ? '-' : '';
  const size = Math.abs(whole);
  return `${sign}${hours_minutes_text(Math.floor(size / 60), String(size % 60).padStart(2, '0'))}`;
}
