// The date ranges the page asks the backend about: the filters' dates, else
// the stored punches' first and last dates, else the last 732 days.
import { add_days } from '../../lib/pairing/timestamps';
import { calendar_date_text } from '../../lib/i18n';
import type { DateRange } from './period';

const longest_span_days = 732;

function punch_bounds(punches: readonly { timestamp: unknown }[]): { first: string; last: string } | null {
  let first = '';
  let last = '';
  for (const punch of punches) {
    const day = String(punch.timestamp ?? '').slice(0, 10);
    if (day.length !== 10) continue;
    if (first === '' || day < first) first = day;
    if (last === '' || day > last) last = day;
  }
  return first === '' ? null : { first, last };
}

// The hours summary's fallback counts in UTC dates.
export function summary_range(from: string, to: string, punches: readonly { timestamp: unknown }[], now: Date): DateRange | null {
  const bounds = punch_bounds(punches);
  const today = now.toISOString().slice(0, 10);
  const start = from || bounds?.first || add_days(today, -longest_span_days) || today;
  const end = to || bounds?.last || today;
  return end < start ? null : { from: start, to: end };
}

// The schedule map's fallback counts in local dates, and never spans more
// than 732 days (the ones ending at its last day).
export function schedule_range(from: string, to: string, punches: readonly { timestamp: unknown }[], now: Date): DateRange | null {
  const bounds = punch_bounds(punches);
  const today = calendar_date_text(now);
  const end = to || bounds?.last || today;
  let start = from || bounds?.first || add_days(today, -longest_span_days) || today;
  if (end < start) return null;
  const earliest = add_days(end, -longest_span_days);
  if (earliest && start < earliest) start = earliest;
  return { from: start, to: end };
}
