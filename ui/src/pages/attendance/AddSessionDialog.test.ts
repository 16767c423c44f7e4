// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';

install_browser_stubs();
const { default: AddSessionDialog } = await import('./AddSessionDialog.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
});

const staff = [
  { user_id: '101', name: 'Amal' },
  { user_id: '102', name: 'Basem' },
];

const find = <T extends HTMLElement>(selector: string) =>
  waitFor(() => {
    const found = document.querySelector<T>(selector);
    if (!found) throw new Error(`no ${selector}`);
    return found;
  });

describe('the manual attendance dialog', () => {
  it.each(['en', 'ar'] as const)('reads typed times, keeps Save disabled on a bad one and saves by keyboard (%s)', async (language) => {
    set_language(language);
    const onsave = vi.fn(async () => true);
    const onopenchange = vi.fn();
    render(AddSessionDialog, { open: true, employees: staff, mode: '12h', onsave, onopenchange });
    const user = userEvent.setup();
    await find('[data-add-session-dialog]');
    const save = await find<HTMLButtonElement>('[data-save-session]');
    const clock_in = await find<HTMLInputElement>('input[name="clock_in"]');
    // The date field reads day first in both languages.
    const date = await waitFor(() => screen.getByRole('group', { name: translate('attendance.add_session.date') }));
    const parts = within(date).getAllByRole('spinbutton');
    for (const [segment, digits] of [
      [parts[0], '10'],
      [parts[1], '03'],
      [parts[2], '2025'],
    ] as const) {
      await user.click(segment);
      await user.keyboard(digits);
    }
    expect(parts.map((segment) => segment.getAttribute('aria-label'))).toEqual(
      ['date_picker.day_column', 'date_picker.month_column', 'date_picker.year_column'].map((key) => translate(key)),
    );
    expect(save.disabled).toBe(true);

    clock_in.focus();
    await user.keyboard('soon');
    await user.tab();
    await user.keyboard(language === 'ar' ? '٦:٠٠ ص' : '6:00 am');
    expect(document.querySelector('[data-invalid-time="clock_in"]')?.textContent).toBe(translate('attendance.add_session.invalid_time'));
    expect(save.disabled).toBe(true);

    clock_in.focus();
    await user.clear(clock_in);
    await user.keyboard(language === 'ar' ? '10:00 م' : '10:00 pm');
    await user.tab();
    // Leaving the field writes the time as the page shows times.
    expect(clock_in.value).toBe(language === 'ar' ? '10:00 م' : '10:00 PM');
    expect(save.disabled).toBe(false);
    expect(save.textContent?.trim()).toBe(translate('attendance.add_session.save_session'));
    expect(document.querySelector('[data-overnight-hint]')?.textContent).toBe(translate('attendance.add_session.overnight_hint', { date: '11/03/2025' }));

    await user.tab();
    await user.keyboard('forgot');
    (save as HTMLElement).focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(onopenchange).toHaveBeenCalledWith(false));
    expect(onsave).toHaveBeenCalledWith(
      expect.objectContaining({
        overnight: true,
        punches: [
          expect.objectContaining({ timestamp: '2025-03-10 22:00:00', user_id: '101', punch: 0 }),
          expect.objectContaining({ timestamp: '2025-03-11 06:00:00', user_id: '101', punch: 1 }),
        ],
      }),
      '2025-03-10',
      'forgot',
    );
  });

  it('a refused save keeps the dialog open with its values; one time reads "Add punch"', async () => {
    const onsave = vi.fn(async () => false);
    const onopenchange = vi.fn();
    render(AddSessionDialog, { open: true, employees: staff, mode: '24h', onsave, onopenchange });
    const user = userEvent.setup();
    const clock_out = await find<HTMLInputElement>('input[name="clock_out"]');
    clock_out.focus();
    await user.keyboard('17:30');
    const save = await find<HTMLButtonElement>('[data-save-session]');
    expect(save.textContent?.trim()).toBe(translate('attendance.add_session.save_punch'));
    await user.click(save);
    await waitFor(() => expect(onsave).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(save.disabled).toBe(false));
    expect(onopenchange).not.toHaveBeenCalled();
    expect(clock_out.value).toBe('17:30');
  });
});
