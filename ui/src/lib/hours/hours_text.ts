// Hours as the time cards show them. The minutes are rounded before the hours
// are split off, so 7.999 hours reads "8h 0m" and never "7h 60m".
import { minutes_text, short_minutes_text } from './minutes_text';

export function hours_text(hours: number): string {
  return minutes_text(Number(hours) * 60);
}

// Overtime earned: "+1h" on a whole hour, else the hours and minutes.
export function overtime_text(minutes: number): string {
  return `+${short_minutes_text(minutes)}`;
}
