// The dashboard's figures and how they are loaded. Loads may overlap when the
// window changes quickly; a counter keeps only the newest one's reply. A
// failed load keeps the figures already shown and says nothing: the page
// reloads on the next change anyway.
import { fetch_dashboard_stats, type DashboardStats } from '../../lib/commands/dashboard';
import { daily_punch_counts, read_dashboard_counts } from '../../lib/statements';
import { empty_series, empty_totals, type DashboardSeries, type DashboardTotals, type WindowDays } from './dashboard_figures';

export type DashboardBackend = {
  counts(): Promise<{ totalRecords: number; totalUsers: number }>;
  stats(shift_start: string, days: number): Promise<DashboardStats>;
  daily(days: number): Promise<{ labels: string[]; data: number[] }>;
};

export const live_dashboard_backend: DashboardBackend = {
  counts: read_dashboard_counts,
  stats: fetch_dashboard_stats,
  daily: daily_punch_counts,
};

export class DashboardFigures {
  shift_start = $state('09:00');
  days = $state<WindowDays>(14);
  loading = $state(true);
  totals = $state<DashboardTotals>(empty_totals());
  series = $state<DashboardSeries>(empty_series());

  #request = 0;
  #backend: DashboardBackend;

  constructor(backend: DashboardBackend = live_dashboard_backend) {
    this.#backend = backend;
  }

  async load(): Promise<void> {
    const request = ++this.#request;
    const { shift_start, days } = this;
    this.loading = true;
    try {
      const [counts, stats, daily] = await Promise.all([
        this.#backend.counts(),
        this.#backend.stats(shift_start, days),
        this.#backend.daily(days),
      ]);
      if (request !== this.#request) return;
      this.totals = {
        totalRecords: counts.totalRecords,
        totalUsers: counts.totalUsers,
        lateToday: stats.late_today,
        lateTotal: stats.late_total,
        coverageToday: stats.coverage_today,
        coverageScheduled: stats.coverage_scheduled,
        coveragePresent: stats.coverage_present,
        pendingLeaves: stats.pending_count,
      };
      this.series = {
        recordLabels: daily.labels,
        records: daily.data,
        lateLabels: stats.late_labels,
        late: stats.late_counts,
        coverageLabels: stats.coverage_labels,
        coverage: stats.coverage_values,
        pendingLabels: stats.pending_labels,
        pending: stats.pending_counts,
      };
    } catch (error) {
      // The figures stay as they were (see the note at the top); the console
      // keeps the cause for whoever looks.
      console.warn('Dashboard load failed', error);
    } finally {
      if (request === this.#request) this.loading = false;
    }
  }
}
