// @vitest-environment jsdom
// The payslip in both text directions: lines as people read them, and the
// waiver and receipt actions only where a saved period allows them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PayrollEntry, PayrollLatenessRow } from '../../lib/commands';
import { element_holding, install_browser_stubs, laid_out_direction } from '../../lib/components/testing';
import { isolated, set_language, translate } from '../../lib/i18n';

install_browser_stubs();
const { default: PayslipDialog } = await import('./PayslipDialog.svelte');

function late(session_id: number | null, status: string, pre_waiver_amount_cents: number | null, amount_cents: number): PayrollLatenessRow {
  return {
    session_id,
    status,
    waiver_reason: status === 'waived' ? 'bus broke down' : null,
    pre_waiver_amount_cents,
    work_date: `2026-11-0${session_id ?? 9}`,
    observed_minutes: 25,
    chargeable_minutes: 25,
    billed_minutes: 30,
    units: 1,
    uncapped_amount_cents: 1500,
    amount_cents,
    basis: '30 min',
  };
}

function entry(changes: Partial<PayrollEntry> = {}): PayrollEntry {
  return {
    id: 3,
    period_id: 1,
    user_id: 2,
    user_name: 'Basma',
    days_present: 20,
    paid_leave_days: 0,
    unpaid_leave_days: 1,
    minutes_regular: 9600,
    minutes_overtime: 0,
    gross_cents: 500000,
    deductions_cents: 31500,
    net_cents: 468500,
    lines: [
      { item_id: null, description: 'salary', kind: 'earning', amount_cents: 500000, basis: 'fixed' },
      { item_id: null, description: 'deduction:damage| broken till ', kind: 'deduction', amount_cents: 20000, basis: '' },
      { item_id: null, description: 'loan:2/6', kind: 'deduction', amount_cents: 10000, basis: '' },
      { item_id: null, description: 'late_arrival', kind: 'deduction', amount_cents: 1500, basis: '' },
      { item_id: null, description: 'unpaid_leave', kind: 'deduction', amount_cents: 0, basis: '1 day' },
    ],
    paid_cents: 100000,
    payment_status: 'partial',
    payments: [{ id: 11, entry_id: 3, amount_cents: 100000, method: 'bank_transfer', reference: 'TX-9', paid_at: '2026-12-01', notes: '' }],
    late_deductions: [late(4, 'charged', null, 1500), late(5, 'waived', null, 0), late(6, 'waived', 1500, 0), late(null, 'charged', null, 1500)],
    ...changes,
  };
}

afterEach(() => {
  cleanup();
  set_language('en');
});

function show(props: Record<string, unknown>) {
  const onwaiver = vi.fn();
  const ondeletepayment = vi.fn();
  render(PayslipDialog, { open: true, currency: 'EGP', onclose: vi.fn(), onwaiver, ondeletepayment, entry: entry(), period_status: 'finalized', ...props });
  return { onwaiver, ondeletepayment };
}

const actions = () => [...document.querySelectorAll('[data-late-row]')].map((row) => row.querySelector('[data-late-action]')?.getAttribute('data-late-action') ?? null);

describe.each(['en', 'ar'] as const)('payslip (%s)', (language) => {
  it('shows every line readably, skipping deductions of nothing', () => {
    set_language(language);
    show({});
    const texts = [...document.querySelectorAll('[data-payslip-line]')].map((line) => line.textContent ?? '');
    expect(texts).toHaveLength(4);
    expect(texts[0]).toContain(translate('payroll.line.salary'));
    expect(texts[0]).toContain(translate('payroll.adj.fixed_basis'));
    expect(texts[1]).toContain(`${translate('payroll.ded.reason_damage')} — ${isolated('broken till')}`);
    expect(texts[2]).toContain(translate('payroll.payslip.loan_repayment', { seq: 2, n: 6 }));
    const receipt = document.querySelector('[data-receipt="11"]')?.textContent ?? '';
    expect(receipt).toContain(`${translate('payroll.payment.method_bank')} · 01/12/2026`);
  });

  it('lays each duration out in the direction of its words', () => {
    set_language(language);
    show({ entry: entry({ minutes_regular: 11700, minutes_overtime: 193 }) });
    const figures = document.querySelector('[data-payslip-figures]')!;
    for (const text of language === 'en' ? ['195h 00m', '3h 13m'] : ['195 س 00 د', '3 س 13 د']) {
      expect(laid_out_direction(element_holding(figures, text)!)).toBe(language === 'en' ? 'ltr' : 'rtl');
    }
  });

  it('offers Waive, and Restore only where a finalized row kept its charge', () => {
    set_language(language);
    show({});
    expect(actions()).toEqual(['waived', null, 'restored', null]);
  });
});

it('lets a draft restore any waived row', () => {
  show({ period_status: 'draft' });
  expect(actions()).toEqual(['waived', 'restored', 'restored', null]);
});

it('shows a preview entry without waivers or receipts', () => {
  show({ period_status: null, entry: entry({ payments: [], paid_cents: 0 }) });
  expect(actions()).toEqual([null, null, null, null]);
  expect(document.querySelector('[data-payslip-receipts]')).toBeNull();
  expect(document.querySelector('[data-payslip-paid]')).toBeNull();
});

it('hands the waiver its row and holds every button while one runs', async () => {
  const user = userEvent.setup();
  const { onwaiver } = show({});
  await user.click(screen.getByRole('button', { name: translate('payroll.late.waive') }));
  expect(onwaiver).toHaveBeenCalledWith(expect.objectContaining({ session_id: 4 }), 'waived');
  cleanup();
  show({ waiver_busy: true });
  for (const button of document.querySelectorAll('[data-late-action]')) expect((button as HTMLButtonElement).disabled).toBe(true);
});

it('deletes a receipt only once the system question is confirmed', async () => {
  const user = userEvent.setup();
  const { ondeletepayment } = show({});
  const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
  const button = screen.getByRole('button', { name: translate('payroll.payment.delete') });
  await user.click(button);
  expect(ondeletepayment).not.toHaveBeenCalled();
  await user.click(button);
  expect(confirm).toHaveBeenLastCalledWith('Delete this payment receipt?');
  expect(ondeletepayment).toHaveBeenCalledWith(11);
  confirm.mockRestore();
});
