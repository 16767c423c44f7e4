// Which punches the page shows for the chosen filters.
import type { AnomalyKind, AnomalyMap } from '../../lib/anomalies';
import { read_shown_date } from '../../lib/i18n/dates';
import type { PunchRecord } from '../../lib/pairing';
import { range_is_valid } from './period';
import type { ReviewFilter } from './prefs';

export type TrashFilter = 'active' | 'deleted' | 'all';

export type RecordFilters = {
  terminal: string;
  trash: TrashFilter;
  search: string;
  from: string;
  to: string;
  quick: readonly AnomalyKind[];
  review: ReviewFilter;
};

export const review_flag_values: Record<Exclude<ReviewFilter, 'all'>, number> = { approved: 1, excused: -1, deducted: -2 };

export type AttendanceRecord = PunchRecord & {
  device_serial?: string | null;
  approved?: number | null;
  note?: string | null;
};

// The punches the filters let through. The dates are the last filter:
// `punches_of_dates` applied to what the others let through. A search for a
// date, written as the page shows dates, finds the punches of that day.
export function filter_records<R extends AttendanceRecord>(
  records: readonly R[],
  filters: RecordFilters,
  names: ReadonlyMap<string, string>,
  flags: AnomalyMap,
): R[] {
  return punches_of_dates(filter_records_but_dates(records, filters, names, flags), filters.from, filters.to);
}

// Dates compare on the first ten characters: a stored text with a "T"
// between date and time is as much of its day as one with a blank. A range
// that ends before it starts chooses no dates.
export function punches_of_dates<R extends AttendanceRecord>(records: readonly R[], from: string, to: string): R[] {
  if (!range_is_valid(from, to) || (from === '' && to === '')) return [...records];
  return records.filter((record) => {
    const day = String(record.timestamp).slice(0, 10);
    return (from === '' || day >= from) && (to === '' || day <= to);
  });
}

// The punches every filter but the dates lets through.
export function filter_records_but_dates<R extends AttendanceRecord>(
  records: readonly R[],
  filters: Omit<RecordFilters, 'from' | 'to'>,
  names: ReadonlyMap<string, string>,
  flags: AnomalyMap,
): R[] {
  const needle = filters.search.trim().toLowerCase();
  const searched_day = read_shown_date(needle);
  const review = filters.review === 'all' ? null : review_flag_values[filters.review];
  // Read once, not per punch: the page hands in its reactive choices, and
  // every read of those costs a tracking step.
  const { terminal, trash } = filters;
  const quick = [...filters.quick];
  return records.filter((record) => {
    if (terminal !== '' && String(record.device_serial ?? '') !== terminal) return false;
    if (trash === 'active' && record.deleted_at) return false;
    if (trash === 'deleted' && !record.deleted_at) return false;
    if (searched_day !== null) {
      if (String(record.timestamp).slice(0, 10) !== searched_day) return false;
    } else if (needle !== '') {
      const user_id = String(record.user_id).toLowerCase();
      const name = (names.get(String(record.user_id)) ?? '').toLowerCase();
      if (!user_id.includes(needle) && !name.includes(needle)) return false;
    }
    if (quick.length > 0) {
      const kinds = flags.get(record.id)?.types ?? [];
      if (!quick.some((kind) => kinds.includes(kind))) return false;
    }
    if (review !== null && Number(record.approved ?? 0) !== review) return false;
    return true;
  });
}
