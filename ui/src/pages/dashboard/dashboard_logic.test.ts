import { afterEach, describe, expect, it, vi } from 'vitest';
import { set_language } from '../../lib/i18n';
import { formatters_made } from '../../lib/components/testing/formatters_made';
import { count_up, type FrameClock } from './count_up';
import {
  compact_number,
  coverage_text,
  dashboard_attention_items,
  empty_series,
  empty_totals,
  percent_trend,
  point_trend,
  window_has_no_data,
  workspace_is_empty,
} from './dashboard_figures';
import { DashboardFigures, read_figures_ahead, type DashboardBackend } from './dashboard_loader.svelte';
import { note_backend_call } from '../../lib/write_stamp';
import type { DashboardStats } from '../../lib/commands/dashboard';

afterEach(() => set_language('en'));

const quiet = { lateTotal: 0, pendingLeaves: 0, coverageToday: 0, coverageScheduled: 0, records: 0 };

describe('dashboard_attention_items', () => {
  it.each([
    [{ ...quiet, pendingLeaves: 1 }, [['leaves', '1 leave request awaiting approval', 'info']]],
    [{ ...quiet, pendingLeaves: 2 }, [['leaves', '2 leave requests awaiting approval', 'info']]],
    [{ ...quiet, lateTotal: 1 }, [['late', '1 late arrival to review', 'danger']]],
    [{ ...quiet, lateTotal: 7 }, [['late', '7 late arrivals to review', 'danger']]],
    [{ ...quiet, coverageToday: 79.6, coverageScheduled: 5 }, [['coverage', 'Coverage dropped to 80%', 'warning']]],
    [{ ...quiet, coverageToday: 80, coverageScheduled: 5 }, []],
    [{ ...quiet, coverageToday: 0, coverageScheduled: 0 }, []],
    [{ ...quiet, records: 1 }, [['records', '1 attendance record needs review', 'warning']]],
    [{ ...quiet, records: 26 }, [['records', '26 attendance records need review', 'warning']]],
    [
      { lateTotal: 3, pendingLeaves: 2, coverageToday: 50, coverageScheduled: 4, records: 5 },
      [
        ['records', '5 attendance records need review', 'warning'],
        ['leaves', '2 leave requests awaiting approval', 'info'],
        ['late', '3 late arrivals to review', 'danger'],
        ['coverage', 'Coverage dropped to 50%', 'warning'],
      ],
    ],
  ])('%o', ({ records, ...totals }, expected) => {
    expect(dashboard_attention_items(totals, records).map((item) => [item.id, item.text, item.tone])).toEqual(expected);
  });

  it('names the actions', () => {
    const items = dashboard_attention_items({ lateTotal: 1, pendingLeaves: 1, coverageToday: 10, coverageScheduled: 1 }, 1);
    expect(items.map((item) => item.action)).toEqual(['Review records', 'Review leaves', 'Review records', 'Open schedule']);
  });
});

describe('trends', () => {
  it.each([
    [[10, 10.04], null],
    [[10, 12, 20], { text: '+100%', up: true }],
    [[20, 10], { text: '-50%', up: false }],
    [[0, 10], null],
    [[10, 0], null],
    [[10], null],
  ])('percent %o', (values, expected) => {
    expect(percent_trend(values)).toEqual(expected);
  });

  it.each([
    [[50, 50.6], null],
    [[40, 55, 70], { text: '+30 pts', up: true }],
    [[70, 40], { text: '-30 pts', up: false }],
    [[0, 1], { text: '+1 pts', up: true }],
    [[60], null],
  ])('points %o', (values, expected) => {
    expect(point_trend(values)).toEqual(expected);
  });
});

describe('figures as text', () => {
  it('compact numbers carry at most one fraction digit and Latin digits in both languages', () => {
    expect(compact_number(950, 'en')).toBe('950');
    expect(compact_number(1234, 'en')).toBe('1.2K');
    expect(compact_number(1_250_000, 'en')).toBe('1.3M');
    expect(compact_number(1234, 'ar')).toMatch(/^1[.,٫]2/);
    expect(compact_number(1234, 'ar')).not.toMatch(/[٠-٩]/);
  });

  // The count-up writes every card's figure on every frame.
  it('builds no number formatter per figure written', () => {
    compact_number(1, 'en');
    compact_number(1, 'ar');
    const reference = new Intl.NumberFormat('en-u-nu-latn', { notation: 'compact', maximumFractionDigits: 1 });
    const made = formatters_made('NumberFormat', () => {
      for (let value = 0; value < 50; value += 1) {
        expect(compact_number(value * 997, 'en')).toBe(reference.format(value * 997));
        compact_number(value, 'ar');
      }
    });
    expect(made).toBe(0);
  });

  it('coverage reads as a rounded percentage, or a dash with nobody scheduled', () => {
    expect(coverage_text(79.6, 5)).toBe('80%');
    expect(coverage_text(0, 0)).toBe('—');
  });

  it('tells an empty workspace from a window without data', () => {
    const totals = { ...empty_totals(), totalUsers: 3 };
    const series = { ...empty_series(), records: [0, 0, 0] };
    expect(workspace_is_empty(empty_totals(), false)).toBe(true);
    expect(workspace_is_empty(empty_totals(), true)).toBe(false);
    expect(window_has_no_data(totals, series, false)).toBe(true);
    expect(window_has_no_data(totals, { ...series, records: [0, 2, 0] }, false)).toBe(false);
    expect(window_has_no_data({ ...totals, lateTotal: 1 }, series, false)).toBe(false);
    expect(window_has_no_data(totals, series, true)).toBe(false);
  });
});

function stats_for(days: number): DashboardStats {
  const labels = Array.from({ length: days }, (_, n) => `2025-03-${String(n + 1).padStart(2, '0')}`);
  return {
    late_today: 0,
    late_total: days,
    late_labels: labels,
    late_counts: labels.map(() => 1),
    coverage_today: days,
    coverage_scheduled: 1,
    coverage_present: 1,
    coverage_labels: labels,
    coverage_values: labels.map(() => 50),
    pending_count: 0,
    pending_labels: labels,
    pending_counts: labels.map(() => 0),
  };
}

describe('loading the figures', () => {
  it('shows the newest window even when an older reply arrives last', async () => {
    const held = new Map<number, (value: DashboardStats) => void>();
    const backend: DashboardBackend = {
      counts: async () => ({ totalRecords: 5, totalUsers: 2 }),
      stats: (_start, days) => new Promise((resolve) => held.set(days, resolve)),
      daily: async (days) => ({ labels: [], data: Array.from({ length: days }, () => 1) }),
    };
    const figures = new DashboardFigures(backend);
    const loads: Promise<void>[] = [];
    for (const days of [14, 7, 30] as const) {
      figures.days = days;
      loads.push(figures.load());
    }
    await vi.waitFor(() => expect(held.size).toBe(3));
    held.get(30)!(stats_for(30));
    await loads[2];
    expect(figures.loading).toBe(false);
    held.get(14)!(stats_for(14));
    held.get(7)!(stats_for(7));
    await Promise.all(loads);
    expect(figures.totals.lateTotal).toBe(30);
    expect(figures.series.late).toHaveLength(30);
    expect(figures.series.records).toHaveLength(30);
  });

  it('keeps the shown figures when a load fails, and sends the shift start and window', async () => {
    const asked: [string, number][] = [];
    let fail = false;
    const backend: DashboardBackend = {
      counts: async () => ({ totalRecords: 5, totalUsers: 2 }),
      stats: async (start, days) => {
        asked.push([start, days]);
        if (fail) throw 'Invalid shift start time: "9" (expected HH:MM)';
        return stats_for(days);
      },
      daily: async () => ({ labels: ['2025-03-01'], data: [4] }),
    };
    const figures = new DashboardFigures(backend);
    await figures.load();
    expect(figures.totals).toMatchObject({ totalRecords: 5, totalUsers: 2, lateTotal: 14, coverageToday: 14 });
    fail = true;
    figures.shift_start = '9';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await figures.load();
    warn.mockRestore();
    expect(asked).toEqual([
      ['09:00', 14],
      ['9', 14],
    ]);
    expect(figures.totals.lateTotal).toBe(14);
    expect(figures.series.records).toEqual([4]);
    expect(figures.loading).toBe(false);
  });
});

describe('dates whose attendance is not current', () => {
  // The first reply names 16 and 17 Dec; once rebuilt, the late count moves.
  function stale_backend(fail_rebuild = false) {
    const asked: string[] = [];
    let rebuilt = false;
    const backend: DashboardBackend = {
      counts: async () => ({ totalRecords: 5, totalUsers: 2 }),
      stats: async (_start, days) => {
        asked.push('stats');
        return rebuilt ? stats_for(days) : { ...stats_for(days), late_total: 0, dates_not_current: ['2026-12-16', '2026-12-17'] };
      },
      daily: async () => ({ labels: [], data: [] }),
      recalculate: async (from, to) => {
        asked.push(`rebuild ${from} ${to}`);
        if (fail_rebuild) throw 'engine busy';
        rebuilt = true;
      },
    };
    return { asked, backend };
  }

  it('rebuilds them once per load and reads the statistics again', async () => {
    const { asked, backend } = stale_backend();
    const figures = new DashboardFigures(backend);
    await figures.load();
    expect(asked).toEqual(['stats', 'rebuild 2026-12-16 2026-12-17', 'stats']);
    expect(figures.totals.lateTotal).toBe(14);
    await figures.load();
    expect(asked.slice(3)).toEqual(['stats']);
  });

  it('shows the figures as last calculated when the rebuild fails', async () => {
    const { asked, backend } = stale_backend(true);
    const figures = new DashboardFigures(backend);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await figures.load();
    warn.mockRestore();
    expect(asked).toEqual(['stats', 'rebuild 2026-12-16 2026-12-17']);
    expect(figures.totals).toMatchObject({ totalRecords: 5, lateTotal: 0 });
    expect(figures.loading).toBe(false);
  });
});

describe('figures read ahead', () => {
  function counting_backend() {
    const asked: [string, number][] = [];
    const backend: DashboardBackend = {
      counts: async () => ({ totalRecords: asked.length * 100, totalUsers: 2 }),
      stats: async (start, days) => {
        asked.push([start, days]);
        return stats_for(days);
      },
      daily: async () => ({ labels: ['2025-03-01'], data: [4] }),
    };
    return { asked, backend };
  }

  it.each([
    ['the same window and shift start, nothing written', () => {}, 1, 0],
    ['a write in between', () => note_backend_call('plugin:sql|execute'), 2, 100],
    ['another shift start', (figures: DashboardFigures) => (figures.shift_start = '07:00'), 2, 100],
    ['another window', (figures: DashboardFigures) => (figures.days = 7), 2, 100],
  ])('%s', async (_case, between, reads, records) => {
    const { asked, backend } = counting_backend();
    read_figures_ahead('09:00', backend);
    const figures = new DashboardFigures(backend);
    figures.shift_start = '09:00';
    between(figures);
    await figures.load();
    expect(asked).toHaveLength(reads);
    expect(figures.totals.totalRecords).toBe(records);
    // The early reply serves one load only.
    await figures.load();
    expect(asked).toHaveLength(reads + 1);
  });

  it('goes only to the backend it was read from', async () => {
    const early = counting_backend();
    const own = counting_backend();
    read_figures_ahead('09:00', early.backend);
    const figures = new DashboardFigures(own.backend);
    figures.shift_start = '09:00';
    await figures.load();
    expect(own.asked).toHaveLength(1);
  });

  it('shows nothing of an early read that failed and reads again on the next load', async () => {
    const { asked, backend } = counting_backend();
    const failing: DashboardBackend = { ...backend, counts: async () => Promise.reject('database is locked') };
    read_figures_ahead('09:00', failing);
    const figures = new DashboardFigures(failing);
    figures.shift_start = '09:00';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await figures.load();
    expect(figures.totals.totalRecords).toBe(0);
    expect(figures.loading).toBe(false);
    expect(asked).toHaveLength(1);
    await figures.load();
    warn.mockRestore();
    expect(asked).toHaveLength(2);
  });
});

describe('count_up', () => {
  function manual_clock() {
    const steps: ((time: number) => void)[] = [];
    const clock: FrameClock = { now: () => 0, request: (step) => steps.push(step), cancel: () => {} };
    return { clock, steps };
  }

  it('jumps to the figure under reduced motion, asking for no frame', () => {
    const { clock, steps } = manual_clock();
    const shown: number[] = [];
    count_up(0, 120, (value) => shown.push(value), true, clock);
    expect(shown).toEqual([120]);
    expect(steps).toHaveLength(0);
  });

  it('runs up over 700 ms and ends on the figure', () => {
    const { clock, steps } = manual_clock();
    const shown: number[] = [];
    count_up(0, 100, (value) => shown.push(value), false, clock);
    for (const time of [100, 350, 699, 700]) steps[steps.length - 1](time);
    expect(shown.length).toBe(4);
    expect(shown[0]).toBeGreaterThan(0);
    expect(shown[2]).toBeLessThan(100);
    expect(shown.at(-1)).toBe(100);
    expect(steps).toHaveLength(4);
  });
});
