// @vitest-environment jsdom
// The waiver reason dialog in both text directions: a blank reason is held
// back with a message, and every way out answers no reason.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PayrollEntry, PayrollLatenessRow } from '../../lib/commands';
import { install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';

install_browser_stubs();
const { toasts } = await import('../../lib/shell');
const { default: LatenessWaiverDialog } = await import('./LatenessWaiverDialog.svelte');

const row: PayrollLatenessRow = {
  session_id: 7,
  status: 'charged',
  waiver_reason: null,
  pre_waiver_amount_cents: null,
  work_date: '2026-11-04',
  observed_minutes: 25,
  chargeable_minutes: 25,
  billed_minutes: 30,
  units: 1,
  uncapped_amount_cents: 1500,
  amount_cents: 1500,
  basis: '30 min',
};
const entry = { id: 3, period_id: 1, user_id: 2, user_name: 'Basma' } as PayrollEntry;

afterEach(() => {
  cleanup();
  set_language('en');
});

function open_dialog() {
  const onanswer = vi.fn();
  render(LatenessWaiverDialog, { request: { entry, row }, currency: 'EGP', onanswer });
  return onanswer;
}

describe.each(['en', 'ar'] as const)('waiver dialog (%s)', (language) => {
  it('holds back a blank reason until something is typed, then answers it trimmed', async () => {
    set_language(language);
    const user = userEvent.setup();
    const onanswer = open_dialog();
    expect(screen.getByText('Basma')).toBeTruthy();
    await user.type(screen.getByRole('textbox'), '   ');
    await user.click(screen.getByRole('button', { name: translate('payroll.late.waive') }));
    expect(screen.getByRole('alert').textContent).toBe(translate('payroll.late.waive_reason_required'));
    expect(onanswer).not.toHaveBeenCalled();
    await user.type(screen.getByRole('textbox'), ' bus broke down ');
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByRole('button', { name: translate('payroll.late.waive') }));
    expect(onanswer).toHaveBeenCalledWith('bus broke down');
  });

  it('answers no reason on Cancel and on Escape, with no toast', async () => {
    set_language(language);
    const user = userEvent.setup();
    const onanswer = open_dialog();
    await user.click(screen.getByRole('button', { name: translate('common.cancel') }));
    expect(onanswer).toHaveBeenLastCalledWith(null);
    cleanup();
    const again = open_dialog();
    await user.keyboard('{Escape}');
    expect(again).toHaveBeenLastCalledWith(null);
    expect(toasts).toHaveLength(0);
  });
});

it('keeps the reason within 500 characters', () => {
  open_dialog();
  expect(screen.getByRole('textbox').getAttribute('maxlength')).toBe('500');
});
