// Worked time as the records page shows it, by the formatter every page
// shares; a span below zero reads as none.
import { duration_text, hours_unit_text } from '../i18n';

function whole_minutes(minutes: number): number {
  return Math.max(0, Math.round(Number.isFinite(minutes) ? minutes : 0));
}

export function minutes_text(minutes: number): string {
  return duration_text(whole_minutes(minutes));
}

// The same, with no minutes on a whole hour: "8h", "8h 15m".
export function short_minutes_text(minutes: number): string {
  const whole = whole_minutes(minutes);
  return whole % 60 === 0 ? hours_unit_text(whole / 60) : minutes_text(whole);
}
