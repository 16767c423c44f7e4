// The date ranges the page asks the backend about: the filters' dates, else
// the stored punches' first and last dates, else the last 732 days.
import { add_days } from '../../lib/pairing/timestamps';
import { longest_span_days, punch_bounds } from '../../lib/pairing/schedule_map';
import type { DateRange } from './period';

export { schedule_range, schedule_range_within } from '../../lib/pairing/schedule_map';

// The hours summary's fallback counts in UTC dates.
export function summary_range(from: string, to: string, punches: readonly { timestamp: unknown }[], now: Date): DateRange | null {
  return summary_range_within(from, to, punch_bounds(punches), now);
}

// The same range from the punches' first and last dates alone.
export function summary_range_within(from: string, to: string, bounds: { first: string; last: string } | null, now: Date): DateRange | null {
  const today = now.toISOString().slice(0, 10);
  const start = from || bounds?.first || add_days(today, -longest_span_days) || today;
  const end = to || bounds?.last || today;
  return end < start ? null : { from: start, to: end };
}
