// @vitest-environment jsdom
// The payment dialog on a fake command bridge, in both text directions:
// single and bulk mode, inline checks, the stale state and its refresh, and
// the amount following a waiver.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PayrollEntry } from '../../lib/commands';
import { install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';

vi.mock('../../lib/transport', () => import('./fake_bridge'));
const { bridge } = await import('./fake_bridge');

install_browser_stubs();
const { default: PaymentDialog } = await import('./PaymentDialog.svelte');

function entry(id: number, net_cents: number, paid_cents: number): PayrollEntry {
  return {
    id,
    period_id: 1,
    user_id: id,
    user_name: `E${id}`,
    days_present: 20,
    paid_leave_days: 0,
    unpaid_leave_days: 0,
    minutes_regular: 9600,
    minutes_overtime: 0,
    gross_cents: net_cents + 1500,
    deductions_cents: 1500,
    net_cents,
    lines: [],
    paid_cents,
    payment_status: paid_cents >= net_cents ? 'paid' : paid_cents > 0 ? 'partial' : 'unpaid',
    payments: [],
    late_deductions: [
      {
        session_id: 70 + id,
        status: 'charged',
        waiver_reason: null,
        pre_waiver_amount_cents: null,
        work_date: '2026-01-05',
        observed_minutes: 25,
        chargeable_minutes: 25,
        billed_minutes: 30,
        units: 1,
        uncapped_amount_cents: 1500,
        amount_cents: 1500,
        basis: '30 min',
      },
    ],
  };
}

beforeEach(() => {
  bridge.calls.length = 0;
  bridge.handlers = { payroll_record_payment: (args) => ({ ...entry(1, 100000, 0), ...(args.input as object) }) };
});
afterEach(() => {
  cleanup();
  set_language('en');
});

function open(request: { single: PayrollEntry | null; selected: PayrollEntry[] }, props: Record<string, unknown> = {}) {
  const handlers = { onrefresh: vi.fn(async () => true), onsaved: vi.fn(), onclose: vi.fn() };
  const view = render(PaymentDialog, { request, currency: 'EGP', ...handlers, ...props });
  return { ...handlers, view };
}

const dialog = () => document.querySelector<HTMLElement>('[data-payment-dialog]')!;
const submit = () => document.querySelector<HTMLButtonElement>('[data-payment-submit]')!;
const amount = () => document.querySelector<HTMLInputElement>('[name="payment-amount"]');

describe.each(['en', 'ar'] as const)('payment dialog (%s)', (language) => {
  it('pays two entries in bulk with no amount field, and nothing when both are paid', () => {
    set_language(language);
    open({ single: null, selected: [entry(1, 100000, 40000), entry(2, 50000, 0)] });
    expect(dialog().getAttribute('data-payment-dialog')).toBe('bulk');
    expect(amount()).toBeNull();
    expect(document.querySelector('[data-payment-remaining]')?.textContent).toContain('1,100.00');
    expect(submit().textContent).toContain(translate('payroll.payment.record_bulk_button', { count: 2 }));
    expect(submit().disabled).toBe(false);
    cleanup();
    open({ single: null, selected: [entry(1, 100000, 100000), entry(2, 50000, 50000)] });
    expect(submit().disabled).toBe(true);
  });

  it('turns stale on a refused payment; a good refresh keeps the typed amount', async () => {
    set_language(language);
    bridge.handlers.payroll_record_payment = () => {
      throw "Payment exceeds the employee's remaining net pay";
    };
    const user = userEvent.setup();
    const { onrefresh, onsaved } = open({ single: entry(1, 100000, 0), selected: [] });
    await user.clear(amount()!);
    await user.type(amount()!, '400');
    await user.click(submit());
    const panel = await waitFor(() => document.querySelector<HTMLElement>('[data-payment-stale]')!);
    expect(panel.textContent).toContain(translate('payroll.recovery.amount_changed'));
    expect(submit().disabled).toBe(true);
    expect(onsaved).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: translate('payroll.recovery.refresh') }));
    await waitFor(() => expect(submit().disabled).toBe(false));
    expect(onrefresh).toHaveBeenCalledOnce();
    expect(amount()!.value).toBe('400');
    expect(document.querySelector('[data-payment-stale]')).toBeNull();
  });
});

it('treats one open entry from Pay remaining as bulk, a row as single', () => {
  open({ single: null, selected: [entry(1, 100000, 40000)] });
  expect(dialog().getAttribute('data-payment-dialog')).toBe('bulk');
  cleanup();
  open({ single: entry(1, 100000, 40000), selected: [] });
  expect(dialog().getAttribute('data-payment-dialog')).toBe('single');
  expect(amount()!.value).toBe('600.00');
});

it('opens a fully paid entry at 0.00 with submit disabled', () => {
  open({ single: entry(1, 100000, 100000), selected: [] });
  expect(amount()!.value).toBe('0.00');
  expect(submit().disabled).toBe(true);
});

it('shows a bad amount or a missing date inline, without turning stale', async () => {
  const user = userEvent.setup();
  open({ single: entry(1, 100000, 0), selected: [] });
  await user.clear(amount()!);
  for (const typed of ['0', '12.345', 'abc']) {
    await user.clear(amount()!);
    await user.type(amount()!, typed);
    await user.click(submit());
    expect(document.querySelector('[data-payment-error]')?.textContent).toBe('Enter a valid positive payment amount');
  }
  expect(document.querySelector('[data-payment-stale]')).toBeNull();
  expect(submit().disabled).toBe(false);
  expect(bridge.calls).toHaveLength(0);
});

it('says a cleared date inline and records nothing until one is chosen again', async () => {
  const user = userEvent.setup();
  open({ single: entry(1, 100000, 0), selected: [] });
  await user.click(screen.getByRole('button', { name: 'Open calendar' }));
  await user.click(screen.getByRole('button', { name: 'Clear' }));
  await user.click(submit());
  expect(document.querySelector('[data-payment-error]')?.textContent).toBe('Choose the date the money was paid');
  expect(document.querySelector('[data-payment-stale]')).toBeNull();
  expect(submit().disabled).toBe(false);
  expect(bridge.calls).toHaveLength(0);
  await user.click(screen.getByRole('button', { name: 'Open calendar' }));
  await user.click(screen.getByRole('button', { name: 'Today' }));
  await user.click(submit());
  await waitFor(() => expect(bridge.calls.map((call) => call.name)).toEqual(['payroll_record_payment']));
});

it('records one payment with the exact input and hands back the entry', async () => {
  const user = userEvent.setup();
  const { onsaved } = open({ single: entry(1, 100000, 0), selected: [] });
  await user.clear(amount()!);
  await user.type(amount()!, '250.5');
  await user.type(document.querySelector<HTMLInputElement>('[name="payment-reference"]')!, '  TX-1 ');
  await user.click(submit());
  await waitFor(() => expect(onsaved).toHaveBeenCalledOnce());
  expect(bridge.calls[0]).toMatchObject({
    name: 'payroll_record_payment',
    args: { input: { entry_id: 1, amount_cents: 25050, method: 'bank_transfer', reference: 'TX-1', notes: '' } },
  });
  expect(String((bridge.calls[0].args.input as { paid_at: string }).paid_at)).toMatch(/^\d{4}-\d{2}-\d{2}$/);
});

it('moves the amount to the new balance after a waiver only when it held the old one', async () => {
  const user = userEvent.setup();
  const before = entry(1, 100000, 0);
  const after = { ...before, net_cents: 101500, deductions_cents: 0 };
  const onwaiver = vi.fn(async () => after);
  const { view } = open({ single: before, selected: [] }, { onwaiver });
  await user.click(screen.getByRole('button', { name: 'Waive' }));
  await waitFor(() => expect(amount()!.value).toBe('1015.00'));
  view.rerender({ request: { single: after, selected: [] } });
  await user.clear(amount()!);
  await user.type(amount()!, '300');
  await user.click(screen.getByRole('button', { name: 'Waive' }));
  await waitFor(() => expect(onwaiver).toHaveBeenCalledTimes(2));
  expect(amount()!.value).toBe('300');
});
