// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { workspace_settings_store } from '../../lib/workspace_settings.svelte';

install_browser_stubs();
const { default: PunchCorrectionDialog } = await import('./PunchCorrectionDialog.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  workspace_settings_store.time_format = '12h';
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

  it.each(['en', 'ar'] as const)('says a check-out typed onto a stored punch takes that punch (%s)', async (language) => {
    set_language(language);
    workspace_settings_store.time_format = '24h';
    const night = { ...session, records: [{ id: 1, timestamp: '2025-03-10 22:00:00', punch: 0, device_serial: 'SN-1' }], checkIn: '2025-03-10 22:00:00', checkOut: null };
    const punches = [...night.records.map((record) => ({ ...record, user_id: '7' })), { id: 9, timestamp: '2025-03-11 08:04:37', punch: 1, device_serial: 'SN-2', user_id: '7' }];
    render(PunchCorrectionDialog, { open: true, session: night, punches, onopenchange: vi.fn(), reload: async () => {} });
    const hint = () => document.querySelector('[data-missing-hint="check_out"]')?.textContent;
    await waitFor(() => expect(hint()).toBe(translate('attendance.correction.missing_hint')));
    const [, out_hour] = [...document.querySelectorAll<HTMLInputElement>('[data-time-hour]')];
    const [, out_minute] = [...document.querySelectorAll<HTMLInputElement>('[data-time-minute]')];
    const user = userEvent.setup();
    await user.click(out_hour);
    await user.keyboard('08');
    await user.click(out_minute);
    await user.keyboard('04');
    await waitFor(() => expect(hint()).toBe(translate('attendance.correction.stored_hint')));
    await user.clear(out_minute);
    await user.keyboard('05');
    await waitFor(() => expect(hint()).toBe(translate('attendance.correction.missing_hint')));
  });
});
