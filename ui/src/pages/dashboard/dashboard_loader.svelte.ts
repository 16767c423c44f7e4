// The dashboard's figures and how they are loaded. Loads may overlap when the
// window changes quickly; a counter keeps only the newest one's reply. A
// failed load keeps the figures already shown and says nothing: the page
// reloads on the next change anyway.
//
// A reply naming dates whose attendance is not current has those dates
// rebuilt once per load, and the statistics read again, so the late count
// and the coverage read the same punches.
//
// The first load can begin before the page shows: the shell starts it beside
// its own first reads, and the page takes that reply when it asks for the same
// window and shift start before anything may have changed the data.
import { fetch_dashboard_stats, type DashboardStats } from '../../lib/commands/dashboard';
import { run_recalculation } from '../../lib/commands/recalculation';
import { data_refresh_key } from '../../lib/shell/shell_state.svelte';
import { daily_punch_counts, read_dashboard_counts } from '../../lib/statements';
import { workspace_settings_store } from '../../lib/workspace_settings.svelte';
import { write_stamp } from '../../lib/write_stamp';
import { empty_series, empty_totals, type DashboardSeries, type DashboardTotals, type WindowDays } from './dashboard_figures';

export type DashboardBackend = {
  counts(): Promise<{ totalRecords: number; totalUsers: number }>;
  stats(shift_start: string, days: number): Promise<DashboardStats>;
  daily(days: number): Promise<{ labels: string[]; data: number[] }>;
  // Rebuilds everyone's attendance over the dates; none: never rebuilt.
  recalculate?(from: string, to: string): Promise<unknown>;
};

export const live_dashboard_backend: DashboardBackend = {
  counts: read_dashboard_counts,
  stats: fetch_dashboard_stats,
  daily: daily_punch_counts,
  recalculate: (from, to) => run_recalculation({ fromDate: from, toDate: to, userId: null }),
};

const first_window_days: WindowDays = 14;

type FigureReplies = [{ totalRecords: number; totalUsers: number }, DashboardStats, { labels: string[]; data: number[] }];

function read_figures(backend: DashboardBackend, shift_start: string, days: WindowDays): Promise<FigureReplies> {
  return Promise.all([backend.counts(), backend.stats(shift_start, days), backend.daily(days)]);
}

type EarlyRead = { key: string; backend: DashboardBackend; replies: Promise<FigureReplies> };
let early: EarlyRead | null = null;

// A shared reply is only as good as the data it was read from: any backend
// call that may write, or a reload of the shell's data, makes it stale.
function early_key(shift_start: string, days: WindowDays): string {
  return `${write_stamp()}|${data_refresh_key()}|${shift_start}|${days}`;
}

// Resolves once the reads that go through the shared database connection
// are answered (the statistics have a connection of their own), so the
// shell's large reads can wait for them instead of holding them up.
export function read_figures_ahead(shift_start: string, backend: DashboardBackend = live_dashboard_backend): Promise<unknown> {
  const counts = backend.counts();
  const daily = backend.daily(first_window_days);
  const replies = Promise.all([counts, backend.stats(shift_start, first_window_days), daily]);
  // A failure is the page's to meet when it takes the reply; none takes it otherwise.
  replies.catch(() => undefined);
  early = { key: early_key(shift_start, first_window_days), backend, replies };
  return Promise.allSettled([counts, daily]);
}

// Hands the early reply out once, and only for the read it stands for.
function take_early_read(backend: DashboardBackend, shift_start: string, days: WindowDays): Promise<FigureReplies> | null {
  const taken = early;
  early = null;
  if (taken === null || taken.backend !== backend || taken.key !== early_key(shift_start, days)) return null;
  return taken.replies;
}

export class DashboardFigures {
  // The shell has read the settings before any page shows: starting from
  // their shift start spares a second load when the page reads them itself.
  shift_start = $state(workspace_settings_store.shift_start);
  days = $state<WindowDays>(first_window_days);
  loading = $state(true);
  totals = $state<DashboardTotals>(empty_totals());
  series = $state<DashboardSeries>(empty_series());

  #request = 0;
  #backend: DashboardBackend;

  constructor(backend: DashboardBackend = live_dashboard_backend) {
    this.#backend = backend;
  }

  // The statistics after the dates they name as not current were rebuilt,
  // from the first to the last; the first reply when none are named.
  async #current_stats(stats: DashboardStats, shift_start: string, days: WindowDays): Promise<DashboardStats> {
    const dates = stats.dates_not_current ?? [];
    const recalculate = this.#backend.recalculate;
    if (dates.length === 0 || recalculate === undefined) return stats;
    try {
      await recalculate(dates[0], dates[dates.length - 1]);
    } catch (error) {
      // The figures as last calculated still show; the console keeps the cause.
      console.warn('Dashboard recalculation failed', error);
      return stats;
    }
    return this.#backend.stats(shift_start, days);
  }

  async load(): Promise<void> {
    const request = ++this.#request;
    const { shift_start, days } = this;
    this.loading = true;
    try {
      const [counts, first_stats, daily] = await (take_early_read(this.#backend, shift_start, days) ?? read_figures(this.#backend, shift_start, days));
      if (request !== this.#request) return;
      const stats = await this.#current_stats(first_stats, shift_start, days);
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
