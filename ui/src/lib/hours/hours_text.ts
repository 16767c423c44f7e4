// Hours as the time cards show them. The minutes are rounded before the hours
// are split off, so 7.999 hours reads "8h 0m" and never "7h 60m".
import { minutes_text } from './minutes_text';

export function hours_text(hours: number): string {
  return minutes_text(Number(hours) * 60);
}

// Overtime earned: "+1h" on a whole hour, else the hours and minutes.
export function overtime_text(minutes: number): string {
  const whole = Math.max(0, Math.round(Number.isFinite(minutes) ? minutes : 0));
  return whole % 60 === 0 ? `+${whole / 60}h` : `+${hours_text(whole / 60)}`;
}
