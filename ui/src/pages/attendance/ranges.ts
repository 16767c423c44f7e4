// The date ranges the page asks the backend about: the filters' dates (those
// that filter), else the stored punches' first and last dates, else the last
// 732 days.
import { add_days } from '../../lib/pairing/timestamps';
import { dates_that_filter, longest_span_days, punch_bounds } from '../../lib/pairing/schedule_map';
import { format_date_text, translate } from '../../lib/i18n';
import type { DateRange } from './period';

export { dates_that_filter, schedule_range, schedule_range_within } from '../../lib/pairing/schedule_map';

// The hours summary's fallback counts in UTC dates.
export function summary_range(from: string, to: string, punches: readonly { timestamp: unknown }[], now: Date): DateRange | null {
  return summary_range_within(from, to, punch_bounds(punches), now);
}

// The same range from the punches' first and last dates alone.
export function summary_range_within(from: string, to: string, bounds: { first: string; last: string } | null, now: Date): DateRange | null {
  const today = now.toISOString().slice(0, 10);
  const dates = dates_that_filter(from, to);
  const start = dates.from || bounds?.first || add_days(today, -longest_span_days) || today;
  const end = dates.to || bounds?.last || today;
  return end < start ? null : { from: start, to: end };
}

// The range a printed page names: its dates when both filter, else all.
export function range_text(from: string, to: string): string {
  const dates = dates_that_filter(from, to);
  return dates.from && dates.to ? `${format_date_text(dates.from)} → ${format_date_text(dates.to)}` : translate('attendance.preset.all');
}
