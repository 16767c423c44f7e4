// Worked time as the records page shows it: minutes rounded first, so 59.6
// minutes reads as the next whole hour rather than "0h 60m".
export function minutes_text(minutes: number): string {
  const whole = Math.max(0, Math.round(Number.isFinite(minutes) ? minutes : 0));
  return `${Math.floor(whole / 60)}h ${whole % 60}m`;
}
