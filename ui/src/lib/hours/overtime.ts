// Overtime as the hours summary shows it: only a complete day with a known
// positive expectation can earn overtime, so a forgotten clock-out never turns
// into extra pay on screen.

export interface HoursSummaryDay {
  missing_punch: boolean;
  clock_out: string | null;
  expected_minutes?: number | null;
  actual_minutes?: number | null;
  minutes?: number | null;
}

export function day_overtime_minutes(day: HoursSummaryDay): number {
  if (day.missing_punch || day.clock_out === null || day.clock_out === undefined) return 0;
  const expected = day.expected_minutes;
  if (expected === null || expected === undefined || !(expected > 0)) return 0;
  const worked = day.actual_minutes ?? day.minutes ?? 0;
  return Math.round(Math.max(0, worked - expected));
}

export function employee_overtime_minutes(days: readonly HoursSummaryDay[]): number {
  return days.reduce((total, day) => total + day_overtime_minutes(day), 0);
}
