// Durations as the payroll screens write them: whole hours, then two-digit minutes.
export function format_minutes(minutes: number): string {
  const whole = Math.round(Number.isFinite(minutes) ? minutes : 0);
  const sign = whole < 0 ? '-' : '';
  const size = Math.abs(whole);
  return `${sign}${Math.floor(size / 60)}h ${String(size % 60).padStart(2, '0')}m`;
}
