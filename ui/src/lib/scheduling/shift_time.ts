// Clock arithmetic of shifts ("HH:MM" texts).

export function clock_minutes_of(text: string): number {
  return Number(text.slice(0, 2)) * 60 + Number(text.slice(3, 5));
}

// An end at or before the start is on the next day, so equal times are a
// 24-hour shift.
export function shift_duration_minutes(start: string, end: string): number {
  const from = clock_minutes_of(start);
  const to = clock_minutes_of(end);
  return to > from ? to - from : to + 1440 - from;
}
