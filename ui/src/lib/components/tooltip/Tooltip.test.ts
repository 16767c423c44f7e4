// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';
import { install_browser_stubs } from '../testing';
import TooltipFixture from './Tooltip.fixture.svelte';

beforeAll(install_browser_stubs);
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  set_language('en');
});

const keyboard = () => userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
const trigger = () => screen.getByRole('button', { name: 'Attendance' });

// The kit unmounts a closed tooltip on the next animation frame.
async function next_frames() {
  await act(() => vi.advanceTimersByTime(50));
}

describe('Tooltip', () => {
  it.each([
    ['en', 'forwards', false],
    ['ar', 'forwards', false],
    ['en', 'backwards', true],
    ['ar', 'backwards', true],
  ])('opens at once when its trigger gets the keyboard focus (%s, Tab %s), closes on Escape', async (language, _way, shift) => {
    set_language(language);
    render(TooltipFixture);
    const user = keyboard();
    screen.getByRole('button', { name: shift ? 'After' : 'Before' }).focus();
    await user.tab({ shift });
    expect(document.activeElement).toBe(trigger());
    const tooltip = screen.getByRole('tooltip');
    expect(tooltip.textContent).toContain('Attendance · 3 anomalies');
    expect(trigger().getAttribute('aria-describedby')).toBe(tooltip.id);

    await user.keyboard('{Escape}');
    await next_frames();
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  it('closes when the focus moves on', async () => {
    render(TooltipFixture);
    const user = keyboard();
    await user.tab();
    await user.tab();
    expect(screen.getByRole('tooltip')).toBeTruthy();
    await user.tab();
    await next_frames();
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('opens under the pointer without delay unless a provider asks for one', async () => {
    const { unmount } = render(TooltipFixture);
    await keyboard().hover(trigger());
    expect(screen.getByRole('tooltip')).toBeTruthy();
    unmount();

    render(TooltipFixture, { delayDuration: 500 });
    const user = keyboard();
    await user.hover(trigger());
    expect(screen.queryByRole('tooltip')).toBeNull();
    await act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole('tooltip')).toBeTruthy();
  });

  it.each([true, false])('draws an arrow only when asked (%s)', async (arrow) => {
    render(TooltipFixture, { arrow });
    const user = keyboard();
    await user.tab();
    await user.tab();
    expect(screen.getByRole('tooltip').querySelector('svg') !== null).toBe(arrow);
  });
});
