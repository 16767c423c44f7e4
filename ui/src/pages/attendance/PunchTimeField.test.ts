// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { workspace_settings_store } from '../../lib/workspace_settings.svelte';

install_browser_stubs();
const { default: PunchTimeField } = await import('./PunchTimeField.svelte');
const { default: PunchCorrectionDialog } = await import('./PunchCorrectionDialog.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  workspace_settings_store.time_format = '12h';
});

const boxes = () => ({
  hour: document.querySelector<HTMLInputElement>('[data-time-hour]')!,
  minute: document.querySelector<HTMLInputElement>('[data-time-minute]')!,
  period: document.querySelector<HTMLSelectElement>('[data-time-period]'),
});

describe('the punch time field', () => {
  it.each(['en', 'ar'] as const)('moves on after the second hour digit and reports 24-hour times (%s)', async (language) => {
    set_language(language);
    const onchange = vi.fn();
    render(PunchTimeField, { label: 'Check-in', value: '', format: '24h', onchange });
    const user = userEvent.setup();
    boxes().hour.focus();
    await user.keyboard('٠8x');
    expect(boxes().hour.value).toBe('08');
    expect(document.activeElement).toBe(boxes().minute);
    await user.keyboard('05');
    expect(onchange).toHaveBeenLastCalledWith('08:05');
    await user.tab();
    expect(boxes().period).toBeNull();
  });

  it.each([
    ['en', 'AM', 'PM', '9:05 PM'],
    ['ar', 'ص', 'م', '9:05 م'],
  ] as const)('offers the period in the interface language and reports the 12-hour text (%s)', async (language, morning, evening, reported) => {
    set_language(language);
    const onchange = vi.fn();
    render(PunchTimeField, { label: translate('attendance.correction.check_out'), value: '', format: '12h', onchange });
    const user = userEvent.setup();
    expect([...boxes().period!.options].map((option) => option.text)).toEqual(['—', morning, evening]);
    boxes().hour.focus();
    await user.keyboard('9');
    await user.tab();
    await user.keyboard('05');
    // Without its period a 12-hour time does not read: the raw text goes out.
    expect(onchange).toHaveBeenLastCalledWith('9:05');
    await user.tab();
    await user.selectOptions(boxes().period!, evening);
    expect(onchange).toHaveBeenLastCalledWith(reported);
  });

  it('reads an outside value in either format and empties on nonsense', async () => {
    const onchange = vi.fn();
    const view = render(PunchTimeField, { label: 'Check-out', value: '21:05', format: '12h', onchange });
    await waitFor(() => expect(boxes().hour.value).toBe('9'));
    expect(boxes().minute.value).toBe('05');
    expect(boxes().period!.value).toBe('PM');
    await view.rerender({ label: 'Check-out', value: 'late', format: '12h', onchange });
    await waitFor(() => expect(boxes().hour.value).toBe(''));
    expect(boxes().minute.value).toBe('');
  });
});

describe('the punch correction dialog', () => {
  const session = {
    user_id: '7',
    sessionDate: '2025-03-10',
    records: [
      { id: 1, timestamp: '2025-03-10 08:05:00', punch: 0, device_serial: 'SN-1' },
      { id: 2, timestamp: '2025-03-10 17:00:00', punch: 1, device_serial: 'SN-1' },
    ],
    checkIn: '2025-03-10 08:05:00',
    checkOut: '2025-03-10 17:00:00',
  };

  it.each(['en', 'ar'] as const)('enables Save only once a time changes (%s)', async (language) => {
    set_language(language);
    workspace_settings_store.time_format = '24h';
    render(PunchCorrectionDialog, { open: true, session, name: 'Sami', onopenchange: vi.fn(), reload: async () => {} });
    const save = await screen.findByRole('button', { name: translate('common.save') });
    const [in_minute, out_minute] = [...document.querySelectorAll<HTMLInputElement>('[data-time-minute]')];
    await waitFor(() => expect(in_minute.value).toBe('05'));
    expect(out_minute.value).toBe('00');
    expect(save).toHaveProperty('disabled', true);
    expect(document.querySelector('[data-missing-hint]')).toBeNull();
    const user = userEvent.setup();
    await user.clear(in_minute);
    await user.keyboard('00');
    await waitFor(() => expect(save).toHaveProperty('disabled', false));
    expect(screen.getByText(`10/03/2025 · Sami`)).toBeTruthy();
  });

  it('shows the missing hint under a side without a record', async () => {
    render(PunchCorrectionDialog, {
      open: true,
      session: { ...session, records: [session.records[0]], checkOut: null },
      onopenchange: vi.fn(),
      reload: async () => {},
    });
    await screen.findByText(translate('attendance.correction.missing_hint'));
    expect(document.querySelector('[data-missing-hint]')?.getAttribute('data-missing-hint')).toBe('check_out');
  });
});
