// @vitest-environment jsdom
// The payroll settings form over a fake command bridge: what a save sends,
// what it refuses, and a failed read that must not let the defaults be saved.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import type { PayrollSettings } from '../../lib/commands';
import { bridge } from './fake_bridge';

vi.mock('../../lib/transport', () => import('./fake_bridge'));

install_browser_stubs();
const { dismiss_toast, toasts } = await import('../../lib/shell/toasts.svelte');
const { default: SettingsPanel } = await import('./SettingsPanel.svelte');

const stored: PayrollSettings = {
  currency: 'SAR',
  ot_multiplier_bp: 17500,
  unpaid_leave_deduct: 0,
  rounding: 5,
  late_deduction_enabled: 1,
  late_deduction_apply_hourly: 1,
  late_deduction_interval_minutes: 15,
  late_deduction_mode: 'fixed',
  late_deduction_fixed_cents: 500,
  late_deduction_rate_bp: 2500,
};

let read_failures = 0;

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  bridge.calls.length = 0;
  read_failures = 0;
  bridge.handlers = {
    payroll_get_settings: () => {
      if (read_failures > 0) {
        read_failures -= 1;
        throw 'database is locked';
      }
      return { ...stored };
    },
    payroll_save_settings: (args) => args.settings,
  };
});
afterEach(() => {
  cleanup();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  set_language('en');
});

const saves = () => bridge.calls.filter((call) => call.name === 'payroll_save_settings');
const save_button = () => document.querySelector<HTMLButtonElement>('[data-settings-save]')!;
const field = (name: string) => document.querySelector<HTMLInputElement>(`input[name=${name}]`)!;

async function mount(mode: 'general' | 'lateness' | 'all', onsaved = vi.fn()) {
  render(SettingsPanel, { mode, onsaved });
  await waitFor(() => expect(save_button().disabled).toBe(false));
  return { user: userEvent.setup(), onsaved };
}

async function retype(user: ReturnType<typeof userEvent.setup>, input: HTMLInputElement, text: string) {
  await user.clear(input);
  if (text !== '') await user.type(input, text);
}

describe.each(['en', 'ar'] as const)('the payroll settings form (%s)', (language) => {
  beforeEach(() => set_language(language));

  it.each(['abc', '0', '-1'])('refuses the overtime rate %j with a toast and sends nothing', async (typed) => {
    const { user } = await mount('general');
    await retype(user, field('overtime'), typed);
    await user.click(save_button());
    await waitFor(() => expect(toasts.map((toast) => toast.message)).toContain(translate('payroll.settings.invalid_ot')));
    expect(saves()).toHaveLength(0);
  });

  it('sends the hidden lateness fields with the general ones, and hands back what was saved', async () => {
    const { user, onsaved } = await mount('general');
    expect(field('interval')).toBeNull();
    await retype(user, field('overtime'), '200');
    await user.click(save_button());
    await waitFor(() => expect(onsaved).toHaveBeenCalledTimes(1));
    expect(saves()[0].args.settings).toEqual({ ...stored, ot_multiplier_bp: 20000 });
    expect(onsaved.mock.calls[0][0]).toEqual({ ...stored, ot_multiplier_bp: 20000 });
    expect(toasts.map((toast) => toast.message)).toContain(translate('payroll.settings.saved'));
  });

  it.each([
    ['0', 1],
    ['', 1],
    ['15', 15],
  ])('sends an interval of %j as %i', async (typed, sent) => {
    const { user } = await mount('lateness');
    await retype(user, field('interval'), typed);
    await user.click(save_button());
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].args.settings as PayrollSettings).late_deduction_interval_minutes).toBe(sent);
  });

  it('sends a negative fixed amount as 0', async () => {
    const { user } = await mount('lateness');
    await retype(user, field('fixed_amount'), '-1');
    await user.click(save_button());
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].args.settings as PayrollSettings).late_deduction_fixed_cents).toBe(0);
  });

  it('after a failed read shows the recovery text and Retry, keeps Save off, and allows it once a read succeeds', async () => {
    read_failures = 1;
    const user = userEvent.setup();
    render(SettingsPanel, { mode: 'general' });
    await waitFor(() => expect(document.querySelector('[data-settings-load-error]')).toBeTruthy());
    expect(document.querySelector('[data-settings-load-error]')!.textContent).toContain(translate('error.database_busy'));
    expect(save_button().disabled).toBe(true);
    await user.click(save_button());
    expect(saves()).toHaveLength(0);
    await user.click(document.querySelector<HTMLElement>('[data-settings-retry]')!);
    await waitFor(() => expect(save_button().disabled).toBe(false));
    expect(document.querySelector('[data-settings-load-error]')).toBeNull();
    expect(field('overtime').value).toBe('175');
  });
});
