// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, text_direction } from '../../lib/i18n';
import type { DashboardStats } from '../../lib/commands/dashboard';

// The settings row and the employee list the page reads once.
vi.mock('../../lib/workspace_settings.svelte', async (original) => ({
  ...(await original<object>()),
  load_app_settings: vi.fn(async () => ({ shift_start: '08:30' })),
}));
vi.mock('../../lib/statements', async (original) => ({
  ...(await original<object>()),
  list_employees: vi.fn(async () => [{ uid: 1, name: 'Amal Nasser', user_id: '101', privilege: 0 }]),
}));
vi.mock('../../lib/commands/leave', async (original) => ({
  ...(await original<object>()),
  fetch_leave_requests: vi.fn(async () => []),
}));

// jsdom draws nothing on a canvas: the chart is stood in for, and what it
// was given is kept.
const drawn = vi.hoisted(() => ({ data: [] as unknown[] }));
vi.mock('uplot', () => ({
  default: class {
    constructor(_options: unknown, data: unknown) {
      drawn.data.push(data);
    }
    setSize() {}
    destroy() {}
  },
}));

// Reduced motion as the test asks; every other query matches nothing.
const motion = vi.hoisted(() => ({ reduced: false }));
Object.defineProperty(window, 'matchMedia', {
  configurable: true,
  value: (query: string) => ({
    matches: query.includes('reduce') && motion.reduced,
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  }),
});

install_browser_stubs();
const { attendance_view_intent, page_action_registry } = await import('../../lib/shell');
const { install_page_table, page_ids } = await import('../../lib/shell/navigation.svelte');
const { default: Page } = await import('./Page.svelte');

beforeAll(() => {
  finish_animations_at_once();
  install_page_table(page_ids.map((id) => ({ id, component: Page })));
});
afterEach(() => {
  cleanup();
  set_language('en');
  motion.reduced = false;
});

const labels = ['2025-03-01', '2025-03-02', '2025-03-03'];
const stats: DashboardStats = {
  late_today: 1,
  late_total: 4,
  late_labels: labels,
  late_counts: [2, 1, 1],
  coverage_today: 75,
  coverage_scheduled: 4,
  coverage_present: 3,
  coverage_labels: labels,
  coverage_values: [40, 50, 75],
  pending_count: 2,
  pending_labels: labels,
  pending_counts: [0, 1, 1],
};

function backend(overrides: Partial<DashboardStats> = {}, counts = { totalRecords: 1234, totalUsers: 3 }) {
  return {
    counts: vi.fn(async () => counts),
    stats: vi.fn(async () => ({ ...stats, ...overrides })),
    daily: vi.fn(async () => ({ labels, data: [10, 12, 20] })),
  };
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-stat-card="${id}"]`)!;
const value_of = (id: string) => card(id).querySelector('[data-stat-value]')!.textContent;

describe('dashboard page', () => {
  it('shows the figures at once under reduced motion, with trends, attention items and today', async () => {
    motion.reduced = true;
    const fake = backend();
    render(Page, { backend: fake });
    await waitFor(() => expect(card('records')).not.toBeNull());
    // No frame has run: the figures are there without any count-up.
    expect(value_of('records')).toBe('1.2K');
    expect(value_of('late')).toBe('4');
    expect(value_of('coverage')).toBe('75%');
    expect(value_of('pending')).toBe('2');
    expect(card('records').querySelector('[data-stat-trend]')!.textContent).toContain('+100%');
    expect(card('records').querySelector('[data-stat-trend]')!.getAttribute('data-stat-trend')).toBe('good');
    // Fewer late arrivals is the good direction.
    expect(card('late').querySelector('[data-stat-trend]')!.getAttribute('data-stat-trend')).toBe('good');
    expect(card('coverage').querySelector('[data-stat-trend]')!.textContent).toContain('+35 pts');
    expect([...document.querySelectorAll('[data-attention-item]')].map((item) => item.getAttribute('data-attention-item'))).toEqual([
      'leaves',
      'late',
      'coverage',
    ]);
    expect(document.querySelector('[data-today-text]')!.textContent).toContain('3 of 4 scheduled people checked in today.');
    // The settings' shift start reloads the figures with it.
    await waitFor(() => expect(fake.stats).toHaveBeenLastCalledWith('08:30', 14));
  });

  it('counts up without reduced motion', async () => {
    const frames: FrameRequestCallback[] = [];
    const request = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((step) => frames.push(step));
    render(Page, { backend: backend() });
    await waitFor(() => expect(card('late')).not.toBeNull());
    await waitFor(() => expect(frames.length).toBeGreaterThan(0));
    expect(value_of('late')).toBe('0');
    // Halfway the figure is on its way; after 700 ms it has arrived, and no
    // further frame is asked for.
    // The page's clock is the frames' clock.
    let clock = performance.now();
    const start = clock;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const run = async (time: number) => {
      clock = time;
      for (const step of frames.splice(0)) step(time);
      await tick();
    };
    await run(start + 100);
    await run(start + 250);
    expect(Number(value_of('late'))).toBeGreaterThan(0);
    expect(Number(value_of('late'))).toBeLessThan(4);
    await run(start + 800);
    expect(value_of('late')).toBe('4');
    expect(value_of('records')).toBe('1.2K');
    await tick();
    expect(frames).toHaveLength(0);
    now.mockRestore();
    request.mockRestore();
  });

  it('shows the empty state only, and a notice for a window without data', async () => {
    motion.reduced = true;
    render(Page, { backend: backend({}, { totalRecords: 0, totalUsers: 0 }) });
    await screen.findByText('No data yet');
    expect(document.querySelector('[data-dashboard-cards]')).toBeNull();
    cleanup();
    const quiet = backend({ late_total: 0, late_counts: [0, 0, 0], coverage_scheduled: 0, coverage_today: 0, pending_count: 0 }, { totalRecords: 5, totalUsers: 1 });
    quiet.daily.mockResolvedValue({ labels, data: [0, 0, 0] });
    render(Page, { backend: quiet });
    expect((await screen.findByRole('note')).textContent).toContain('No attendance data for the 14 days period');
    expect(value_of('coverage')).toBe('—');
    expect(screen.getByText('All clear — nothing needs attention')).toBeTruthy();
  });

  it('reads its figures and employees again when shown after other pages wrote, and when the refresh key rises', async () => {
    motion.reduced = true;
    const { list_employees } = await import('../../lib/statements');
    const fake = backend({}, { totalRecords: 0, totalUsers: 0 });
    const { rerender } = render(Page, { backend: fake, isActive: true, seedRefreshKey: 0 });
    await screen.findByText('No data yet');
    await waitFor(() => expect(fake.stats).toHaveBeenLastCalledWith('08:30', 14));
    const loads = fake.stats.mock.calls.length;
    const reads = vi.mocked(list_employees).mock.calls.length;

    // Hidden while a sync fills the shop: nothing is read.
    await rerender({ isActive: false });
    fake.counts.mockResolvedValue({ totalRecords: 340, totalUsers: 11 });
    await rerender({ seedRefreshKey: 1 });
    await tick();
    expect(fake.stats.mock.calls.length).toBe(loads);

    // Shown again: the figures and the leave dialog's employees are read afresh.
    await rerender({ isActive: true });
    await waitFor(() => expect(card('records')).not.toBeNull());
    expect(value_of('records')).toBe('340');
    expect(vi.mocked(list_employees).mock.calls.length).toBeGreaterThan(reads);
    const shown = fake.stats.mock.calls.length;
    expect(shown).toBeGreaterThan(loads);

    // A sync while it shows raises the key: read once more.
    fake.counts.mockResolvedValue({ totalRecords: 352, totalUsers: 11 });
    await rerender({ seedRefreshKey: 2 });
    await waitFor(() => expect(value_of('records')).toBe('352'));
    expect(fake.stats.mock.calls.length).toBeGreaterThan(shown);
  });

  it('registers its sync action and removes it when it goes', async () => {
    const { unmount } = render(Page, { backend: backend() });
    await waitFor(() => expect(page_action_registry.get('dashboard').map((action) => action.id)).toEqual(['dashboard-sync']));
    const [action] = page_action_registry.get('dashboard');
    expect(action.keywords).toEqual(['sync', 'refresh', 'synchronize', 'check']);
    expect(action.description).toBe('Read new punches from every terminal and refresh the dashboard');
    unmount();
    expect(page_action_registry.get('dashboard')).toEqual([]);
  });

  it('syncs through the shell and reloads; a failure shows inline', async () => {
    motion.reduced = true;
    const fake = backend();
    const onmultisync = vi.fn(async () => {});
    render(Page, { backend: fake, onmultisync });
    await waitFor(() => expect(card('records')).not.toBeNull());
    const loads = fake.stats.mock.calls.length;
    await userEvent.click(screen.getByRole('button', { name: 'Sync from Device' }));
    await waitFor(() => expect(fake.stats.mock.calls.length).toBe(loads + 1));
    expect(onmultisync).toHaveBeenCalledTimes(1);
    onmultisync.mockRejectedValueOnce('Connection timed out');
    await userEvent.click(screen.getByRole('button', { name: 'Sync from Device' }));
    await waitFor(() => expect(document.querySelector('[data-dashboard-sync-error]')).not.toBeNull());
  });

  for (const language of ['en', 'ar']) {
    it(`works by keyboard: cards, chart and attention (${language})`, async () => {
      motion.reduced = true;
      set_language(language);
      const user = userEvent.setup();
      const onnavigate = vi.fn();
      render(Page, { backend: backend(), onnavigate });
      await waitFor(() => expect(card('records')).not.toBeNull());
      document.querySelector<HTMLElement>('[data-stat-card="records"] [data-stat-open]')!.focus();
      await user.keyboard('{Enter}');
      expect(onnavigate).toHaveBeenLastCalledWith('attendance');
      // The late card opens the records filtered to late arrivals.
      const key = attendance_view_intent.key;
      await user.tab();
      await user.tab();
      expect(document.activeElement).toBe(card('late').querySelector('[data-stat-open]'));
      await user.keyboard('{Enter}');
      expect(attendance_view_intent.key).toBe(key + 1);
      expect(attendance_view_intent.anomalies).toEqual(['late']);
      // Its chart button opens the chart with the window's figures.
      await user.tab();
      await user.keyboard('{Enter}');
      const dialog = await screen.findByRole('dialog');
      const figures = within(dialog).getAllByRole('definition').map((node) => node.textContent);
      expect(figures).toEqual(['4', '1.3']);
      await waitFor(() => expect(drawn.data.at(-1)).toEqual([[0, 1, 2], [2, 1, 1]]));
      await user.keyboard('{Escape}');
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      // The coverage item opens the scheduler.
      document.querySelector<HTMLElement>('[data-attention-action="coverage"]')!.focus();
      await user.keyboard('{Enter}');
      expect(onnavigate).toHaveBeenLastCalledWith('scheduler');
      expect(document.querySelector('[data-dashboard-page]')!.closest('[dir]')?.getAttribute('dir') ?? text_direction()).toBe(
        language === 'ar' ? 'rtl' : 'ltr',
      );
      // The pending card opens the leave dialog.
      document.querySelector<HTMLElement>('[data-stat-card="pending"] [data-stat-open]')!.focus();
      await user.keyboard('{Enter}');
      expect(await screen.findByRole('dialog')).toBeTruthy();
      expect(document.querySelector('[data-leave-dialog]')).not.toBeNull();
    });
  }
});
