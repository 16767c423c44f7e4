// Period presets as dates, in the computer's local calendar.
import { calendar_date_text } from '../../lib/i18n';
import type { PeriodPreset } from './prefs';

export type DateRange = { from: string; to: string };

// "all" has no dates. Noon keeps the arithmetic clear of daylight-saving edges.
export function period_range(preset: PeriodPreset, now: Date = new Date()): DateRange {
  const year = now.getFullYear();
  const month = now.getMonth();
  const day = (y: number, m: number, d: number) => calendar_date_text(new Date(y, m, d, 12));
  switch (preset) {
    case 'today':
      return { from: day(year, month, now.getDate()), to: day(year, month, now.getDate()) };
    case 'this_week': {
      const back = (now.getDay() + 6) % 7;
      return { from: day(year, month, now.getDate() - back), to: day(year, month, now.getDate() - back + 6) };
    }
    case 'this_month':
      return { from: day(year, month, 1), to: day(year, month + 1, 0) };
    case 'last_month':
      return { from: day(year, month - 1, 1), to: day(year, month, 0) };
    case 'all':
      return { from: '', to: '' };
  }
}

export { range_is_valid } from '../../lib/pairing/schedule_map';
