// Durations in the interface language: "7h 30m" in English, "7 س 30 د" in
// Arabic. One formatter serves every page that shows worked time, so the
// hours and minutes always stand under their own units. Shown on its own, the
// text sits in an isolate whose direction follows its words (`<bdi>` or
// dir="auto"), never in a left-to-right one: the Arabic text read from the
// left would put the minutes' unit after the hours.
import { translate } from './language.svelte';

export function hours_minutes_text(hours: number | string, minutes: number | string): string {
  return translate('common.hours_minutes', { h: hours, m: minutes });
}

export function hours_unit_text(hours: number | string): string {
  return translate('common.hours_unit', { h: hours });
}

// Whole minutes as hours and minutes, rounded first, so 59.6 minutes reads as
// the next whole hour rather than "0h 60m"; a negative span keeps its sign.
// Payroll writes the minutes with two digits ("2h 05m").
export function duration_text(minutes: number, { two_digit_minutes = false }: { two_digit_minutes?: boolean } = {}): string {
  const whole = Math.round(Number.isFinite(minutes) ? minutes : 0);
  const size = Math.abs(whole);
  const rest = size % 60;
  return `${whole < 0 ? '-' : ''}${hours_minutes_text(Math.floor(size / 60), two_digit_minutes ? String(rest).padStart(2, '0') : rest)}`;
}
