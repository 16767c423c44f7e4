// @vitest-environment jsdom
// The "pending review" chip: pressed, it lists the days awaiting review,
// earliest first, and each Review hands its session on.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PendingReviewSession } from '../../lib/commands';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, time_text, translate } from '../../lib/i18n';
import type { SummaryDay } from './summary';
import { summary_day_of_session } from './pending_review';

install_browser_stubs();
const { default: PendingReviewChip } = await import('./PendingReviewChip.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
});

const pending = (id: number, user_id: string, user_name: string, work_date: string, check_in: string, check_out: string | null): PendingReviewSession => ({
  id,
  user_id,
  user_name,
  work_date,
  check_in,
  check_out,
  review_status: 'PENDING',
});

const sessions = [
  pending(4, '6', 'Omar Long', '2026-11-10', '2026-11-10 09:00:00', '2026-11-10 21:30:00'),
  pending(2, '5', 'Hala Early', '2026-11-03', '2026-11-03 12:02:00', '2026-11-04 04:02:00'),
];

describe.each(['en', 'ar'] as const)('pending review chip (%s)', (language) => {
  it('lists the days awaiting review, earliest first, and opens the one chosen', async () => {
    set_language(language);
    const onreview = vi.fn();
    render(PendingReviewChip, { sessions, onreview });
    const chip = screen.getByRole('button', { name: translate('attendance.review.pending_count', { count: 2 }) });
    const user = userEvent.setup();
    await user.click(chip);
    const list = await screen.findByText(translate('attendance.review.pending_list'));
    const rows = [...list.parentElement!.querySelectorAll('[data-pending-day]')];
    expect(rows.map((row) => [row.getAttribute('data-pending-day'), row.getAttribute('data-pending-user')])).toEqual([
      ['2026-11-03', '5'],
      ['2026-11-10', '6'],
    ]);
    expect(rows[1].textContent).toContain('Omar Long');
    expect(rows[1].textContent).toContain('10/11/2026');
    // The line reads the page's way; its date and times are set apart, each
    // left to right as the sessions table writes them, so an Arabic line is
    // not reordered around its digits.
    const times = rows[1].querySelector('[data-pending-times]')!;
    expect(times.getAttribute('dir')).toBeNull();
    expect([...times.querySelectorAll('bdi')].map((part) => [part.getAttribute('dir'), part.textContent])).toEqual([
      ['ltr', '10/11/2026'],
      ['ltr', time_text('2026-11-10 09:00:00')],
      ['ltr', time_text('2026-11-10 21:30:00')],
    ]);
    expect(times.textContent).toContain(language === 'ar' ? '←' : '→');
    await user.click(within(rows[1] as HTMLElement).getByRole('button', { name: translate('attendance.hours.status.review') }));
    expect(onreview).toHaveBeenCalledWith(sessions[0]);
  });
});

describe('the Timesheets day of a session awaiting review', () => {
  const days: Record<string, SummaryDay[]> = {
    '6': [{ date: '2026-11-09' }, { date: '2026-11-10' }] as SummaryDay[],
  };
  const days_of = (user_id: string) => days[user_id] ?? [];

  it('is the employee\'s day of the session\'s work date, or none', () => {
    expect(summary_day_of_session(days_of, sessions[0])).toBe(days['6'][1]);
    expect(summary_day_of_session(days_of, sessions[1])).toBeNull();
    expect(summary_day_of_session(days_of, { ...sessions[0], work_date: '2026-11-11' })).toBeNull();
  });
});
