// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import type { PendingReviewSession, ShiftDef } from '../../lib/commands';
import { set_language } from '../../lib/i18n';
import { hours_day, hours_user, summary_day } from './hours_fixture';

install_browser_stubs();
const { default: HoursView } = await import('./HoursView.fixture.svelte');
const { default: SessionReviewDialog } = await import('./SessionReviewDialog.svelte');
const { default: HoursTab } = await import('./HoursTab.fixture.svelte');
const { HoursActions } = await import('./hours_actions.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  document.documentElement.dir = 'ltr';
});

function use_language(language: 'en' | 'ar'): void {
  set_language(language);
  document.documentElement.dir = language === 'ar' ? 'rtl' : 'ltr';
}

const summary = [
  hours_user('7', 'Amal Nasser', [
    hours_day({ record_ids: [1, 2] }),
    hours_day({ date: '2026-03-03', minutes: 540, actual_minutes: 540, hours: 9, missing_minutes: 0, short_time: false, record_ids: [3, 4] }),
    hours_day({ date: '2026-03-04', review_status: 'PENDING', needs_admin_review: true, missing_minutes: 0, short_time: false, record_ids: [5, 6] }),
  ]),
  hours_user('8', 'Basem', [hours_day({ date: '2026-03-02', missing_minutes: 0, short_time: false, minutes: 480, hours: 8, record_ids: [9] })]),
];
const days_of = (user_id: string) => summary.find((user) => user.user_id === user_id)!.days.map((day) => summary_day(user_id, day));
const punches = new Map([
  [1, { approved: 1, user_id: '7' }],
  [2, { approved: -1, user_id: '7' }],
  [3, { approved: 1, user_id: '7' }],
  [4, { approved: 1, user_id: '7' }],
  [9, { approved: 0, user_id: '8' }],
]);

function show(change: object = {}) {
  const calls = { approve: vi.fn(), review: vi.fn() };
  const view = render(HoursView, {
    summary,
    days_of,
    schedule_loaded: true,
    punches,
    has_punches: true,
    onapprove: calls.approve,
    onreview: calls.review,
    ...change,
  });
  return { ...view, calls };
}

describe('hours view', () => {
  it.each(['en', 'ar'] as const)('opens a card by keyboard and acts on its days (%s)', async (language) => {
    use_language(language);
    const { calls, container } = show();
    const user = userEvent.setup();
    const card = container.querySelector('[data-hours-card="7"]') as HTMLElement;
    const toggle = within(card).getByRole('button', { expanded: false });
    expect(container.querySelector('[data-hours-days]')).toBeNull();
    // Figures: 7h 30m + 9h + 7h 30m worked; overtime beyond expected 60 minutes.
    expect(card.querySelector('[data-figure="total"]')?.textContent).toBe(language === 'en' ? '24h 0m' : '24 س 0 د');
    expect(card.querySelector('[data-figure="overtime"]')?.textContent).toBe(language === 'en' ? '+1h' : '+1 س');
    expect(card.querySelector('[data-hours-exceptions]')?.textContent?.trim()).toBe('1');

    toggle.focus();
    await user.keyboard('{Enter}');
    const table = await waitFor(() => container.querySelector('[data-hours-days="7"]') as HTMLElement);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    const first = table.querySelector('[data-hours-day="2026-03-02"]') as HTMLElement;
    expect(first.querySelector('[data-hours-text]')?.textContent).toBe(language === 'en' ? '7h 30m / 8h 0m' : '7 س 30 د / 8 س 0 د');
    expect(first.querySelector('[data-hours-missing]')?.textContent).toBe(language === 'en' ? '−0h 30m' : '−0 س 30 د');
    // Approved and excused punches: the day still offers Approve.
    const approve = within(first).getByRole('button', { name: language === 'en' ? 'Approve' : 'اعتماد' });
    approve.focus();
    await user.keyboard('{Enter}');
    expect(calls.approve).toHaveBeenCalledWith(expect.objectContaining({ date: '2026-03-02', user_id: '7' }));
    expect(table.querySelector('[data-hours-day="2026-03-03"] [data-hours-status]')?.textContent?.trim()).toBe(language === 'en' ? 'Approved' : 'معتمد');
    const review = table.querySelector('[data-hours-day="2026-03-04"] [data-hours-review]') as HTMLElement;
    review.focus();
    await user.keyboard(' ');
    expect(calls.review).toHaveBeenCalledWith(expect.objectContaining({ date: '2026-03-04' }));

    // The other card stays closed; closing this one keeps the other's state.
    expect(container.querySelector('[data-hours-days="8"]')).toBeNull();
    toggle.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(container.querySelector('[data-hours-days="7"]')).toBeNull());
  });

  it.each<[boolean, string]>([
    [true, 'Hours not available yet'],
    [false, 'No Data'],
  ])('without rows, punches shown %s: %s', (has_punches, title) => {
    show({ summary: [], has_punches });
    expect(screen.getByText(title)).toBeTruthy();
  });
});

const session: PendingReviewSession = {
  id: 5,
  user_id: '7',
  user_name: 'Amal Nasser',
  work_date: '2026-03-04',
  check_in: '2026-03-04 08:00:00',
  check_out: null,
  punch_in_id: 5,
  punch_out_id: null,
  duration_minutes: null,
  status: 'unscheduled',
  review_status: 'PENDING',
};
const shifts = [
  { id: 3, name: 'Morning', start_time: '08:00', end_time: '16:00', archived: false },
  { id: 4, name: 'Old', start_time: '06:00', end_time: '14:00', archived: true },
] as ShiftDef[];

function review_dialog(change: object = {}) {
  const calls = { review: vi.fn(), modify: vi.fn(), close: vi.fn() };
  const view = render(SessionReviewDialog, {
    open: true,
    session,
    shifts,
    saving: false,
    onreview: calls.review,
    onmodify: calls.modify,
    onclose: calls.close,
    ...change,
  });
  return { ...view, calls };
}

describe('time card sheet', () => {
  // Printed by the print action and by the browser's own print command alike.
  it.each([
    ['the print action', (actions: InstanceType<typeof HoursActions>) => actions.print()],
    ['the browser', () => window.dispatchEvent(new Event('beforeprint'))],
  ])('exists only while %s prints', (_by, print) => {
    const printed: string[] = [];
    const backend = {
      print: () => printed.push(document.querySelector('[data-time-card-sheet]')?.textContent ?? 'no sheet'),
    } as unknown as ConstructorParameters<typeof HoursActions>[1];
    const page = { summary: () => summary, days_of } as unknown as ConstructorParameters<typeof HoursActions>[0];
    const actions = new HoursActions(page, backend);
    const { container } = render(HoursTab, { actions, summary, days_of, schedule_loaded: true, punches, has_punches: true, range: '02/03/2026 → 04/03/2026', generated: '05/03/2026 9:00 AM' });
    expect(container.querySelector('[data-time-card-sheet]')).toBeNull();

    print(actions);
    const sheet = printed[0] ?? container.querySelector('[data-time-card-sheet]')?.textContent ?? 'no sheet';
    expect(sheet).toContain('Time Card — 02/03/2026 → 04/03/2026');
    expect(sheet).toContain('Amal Nasser');
    expect(sheet).toContain('04/03/2026');
    expect(sheet).toContain('Basem');

    window.dispatchEvent(new Event('afterprint'));
    flushSync();
    expect(container.querySelector('[data-time-card-sheet]')).toBeNull();
  });
});

describe('session review dialog', () => {
  it.each(['en', 'ar'] as const)('cannot save Assign Shift without a shift; by keyboard a shift is chosen and sent (%s)', async (language) => {
    use_language(language);
    const { calls } = review_dialog();
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('[data-review-facts]')?.textContent).toContain('—');
    const user = userEvent.setup();
    const assign = dialog.querySelector('[data-review-action="assign_shift"]') as HTMLElement;
    assign.focus();
    await user.keyboard('{Enter}');
    expect(assign.getAttribute('aria-pressed')).toBe('true');
    const save = dialog.querySelector('[data-review-save]') as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await user.click(save);
    expect(calls.review).not.toHaveBeenCalled();

    const select = within(dialog).getByRole('combobox');
    select.focus();
    await user.keyboard('{ArrowDown}');
    const list = await screen.findByRole('listbox', { hidden: true });
    // Archived shifts are not offered.
    expect([...list.querySelectorAll('[role="option"]')].map((node) => node.textContent?.trim())).toEqual(['Morning (08:00–16:00)']);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(save.disabled).toBe(false));
    const notes = dialog.querySelector('[data-review-notes]') as HTMLInputElement;
    await user.type(notes, '  late bus  ');
    save.focus();
    await user.keyboard('{Enter}');
    expect(calls.review).toHaveBeenCalledWith('assign_shift', { shift_id: 3, notes: 'late bus' });
  });

  it.each(['en', 'ar'] as const)('names the status of the session in words (%s)', async (language) => {
    use_language(language);
    review_dialog({ session: { ...session, status: 'AUTO_COMPLETED', check_out: '2026-03-04 16:00:00', punch_out_id: 6, duration_minutes: 480 } });
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('[data-review-status]')?.textContent?.trim()).toBe(language === 'en' ? 'Complete, unscheduled' : 'مكتملة، غير مجدولة');
  });

  it('calls modify at once for Adjust Times, without making it the choice', async () => {
    const { calls } = review_dialog();
    const dialog = await screen.findByRole('dialog');
    const adjust = dialog.querySelector('[data-review-action="modify"]') as HTMLElement;
    await userEvent.setup().click(adjust);
    expect(calls.modify).toHaveBeenCalledTimes(1);
    expect(dialog.querySelector('[data-review-action="approve"]')?.getAttribute('aria-pressed')).toBe('true');
  });

  it('warns before a rejection and sends it without extras', async () => {
    const { calls } = review_dialog();
    const dialog = await screen.findByRole('dialog');
    const user = userEvent.setup();
    await user.click(dialog.querySelector('[data-review-action="reject"]') as HTMLElement);
    expect(dialog.querySelector('[data-review-reject-warning]')?.textContent).toContain('Rejecting will zero out the payable duration for this session.');
    await user.click(dialog.querySelector('[data-review-save]') as HTMLElement);
    expect(calls.review).toHaveBeenCalledWith('reject', {});
  });

  it('keeps itself open while saving', async () => {
    const { calls } = review_dialog({ saving: true });
    const dialog = await screen.findByRole('dialog');
    expect((dialog.querySelector('[data-review-save]') as HTMLButtonElement).textContent?.trim()).toBe('Saving...');
    await userEvent.setup().keyboard('{Escape}');
    expect(calls.close).not.toHaveBeenCalled();
  });
});
