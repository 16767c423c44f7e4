// The dashboard's rules, apart from the page: what needs attention, the
// trend of a series, how a figure reads, and when the page has nothing to
// show.
import { translate, translate_count } from '../../lib/i18n';

export const window_choices = [7, 14, 30, 90] as const;
export type WindowDays = (typeof window_choices)[number];

export type DashboardTotals = {
  totalRecords: number;
  totalUsers: number;
  lateToday: number;
  lateTotal: number;
  coverageToday: number;
  coverageScheduled: number;
  coveragePresent: number;
  pendingLeaves: number;
};

export type DashboardSeries = {
  recordLabels: string[];
  lateLabels: string[];
  coverageLabels: string[];
  pendingLabels: string[];
  records: number[];
  late: number[];
  coverage: number[];
  pending: number[];
};

export function empty_totals(): DashboardTotals {
  return {
    totalRecords: 0,
    totalUsers: 0,
    lateToday: 0,
    lateTotal: 0,
    coverageToday: 0,
    coverageScheduled: 0,
    coveragePresent: 0,
    pendingLeaves: 0,
  };
}

export function empty_series(): DashboardSeries {
  return { recordLabels: [], lateLabels: [], coverageLabels: [], pendingLabels: [], records: [], late: [], coverage: [], pending: [] };
}

export type AttentionTone = 'info' | 'danger' | 'warning';
export type AttentionItem = { id: 'records' | 'leaves' | 'late' | 'coverage'; text: string; action: string; tone: AttentionTone };

// Coverage below this share of the scheduled people is worth a look.
const coverage_floor = 80;

// `records_to_review` is the count the sidebar's Attendance badge shows
// (records with any exception), so the two never disagree.
export function dashboard_attention_items(
  totals: Pick<DashboardTotals, 'lateTotal' | 'pendingLeaves' | 'coverageToday' | 'coverageScheduled'>,
  records_to_review: number,
): AttentionItem[] {
  const items: AttentionItem[] = [];
  const { pendingLeaves, lateTotal, coverageToday, coverageScheduled } = totals;
  if (records_to_review > 0) {
    items.push({
      id: 'records',
      text: translate_count('dashboard.attention.records', records_to_review),
      action: translate('dashboard.action.view_records'),
      tone: 'warning',
    });
  }
  if (pendingLeaves > 0) {
    items.push({
      id: 'leaves',
      text: translate_count('dashboard.attention.leaves', pendingLeaves),
      action: translate('dashboard.action.review_leaves'),
      tone: 'info',
    });
  }
  if (lateTotal > 0) {
    items.push({
      id: 'late',
      text: translate_count('dashboard.attention.late', lateTotal),
      action: translate('dashboard.action.view_records'),
      tone: 'danger',
    });
  }
  if (coverageScheduled > 0 && coverageToday < coverage_floor) {
    items.push({
      id: 'coverage',
      text: translate('dashboard.attention.coverage', { pct: Math.round(coverageToday) }),
      action: translate('dashboard.action.open_scheduler'),
      tone: 'warning',
    });
  }
  return items;
}

export type Trend = { text: string; up: boolean };

function signed(value: number): string {
  const rounded = Math.round(value);
  return value > 0 ? `+${rounded}` : String(rounded);
}

// Change from the window's first day to its last, in percent of the first.
export function percent_trend(series: readonly number[]): Trend | null {
  if (series.length < 2) return null;
  const first = series[0];
  const last = series[series.length - 1];
  if (first === 0 || last === 0) return null;
  const change = ((last - first) / first) * 100;
  if (Math.abs(change) < 0.5) return null;
  return { text: `${signed(change)}%`, up: change >= 0 };
}

// Change of a percentage series, in points.
export function point_trend(series: readonly number[]): Trend | null {
  if (series.length < 2) return null;
  const difference = series[series.length - 1] - series[0];
  if (Math.abs(difference) < 1) return null;
  return { text: `${signed(difference)} ${translate('dashboard.trend.pts')}`, up: difference >= 0 };
}

// One formatter per language: the count-up writes every card's figure on
// every frame, and building a formatter costs far more than formatting.
const compact_formats = new Map<string, Intl.NumberFormat>();

// Counts in the interface language's short form (1.2K, 3.4M), Latin digits.
export function compact_number(value: number, language: string): string {
  let format = compact_formats.get(language);
  if (format === undefined) {
    format = new Intl.NumberFormat(`${language}-u-nu-latn`, { notation: 'compact', maximumFractionDigits: 1 });
    compact_formats.set(language, format);
  }
  return format.format(value);
}

export function coverage_text(coverage: number, scheduled: number): string {
  return scheduled > 0 ? `${Math.round(coverage)}%` : '—';
}

// How far the today ring is filled, 0 to 100.
export function ring_percent(coverage: number): number {
  return Math.min(100, Math.max(0, Number.isFinite(coverage) ? coverage : 0));
}

// Nothing stored at all: the page shows only its empty state.
export function workspace_is_empty(totals: DashboardTotals, loading: boolean): boolean {
  return !loading && totals.totalRecords === 0 && totals.totalUsers === 0;
}

// Data exists, but none of it falls in the chosen window.
export function window_has_no_data(totals: DashboardTotals, series: DashboardSeries, loading: boolean): boolean {
  if (loading || workspace_is_empty(totals, loading)) return false;
  return totals.coverageScheduled === 0 && totals.lateTotal === 0 && series.records.every((count) => count === 0);
}

// The last sync's time in the interface language, or nothing when there is
// none or it cannot be read.
export function last_sync_text(last_sync: string | null | undefined, language: string): string | null {
  if (!last_sync) return null;
  // The database writes its times as UTC without a zone.
  const stored = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2})?$/.test(last_sync);
  const date = new Date(stored ? `${last_sync.replace(' ', 'T')}Z` : last_sync);
  if (Number.isNaN(date.getTime())) return null;
  return new Intl.DateTimeFormat(`${language}-u-nu-latn`, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
}

export function today_heading(now: Date, language: string): string {
  return new Intl.DateTimeFormat(`${language}-u-nu-latn`, { weekday: 'long', month: 'long', day: 'numeric' }).format(now);
}
