// @vitest-environment jsdom
// The deductions dialog over a fake of the three deduction commands.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { dismiss_toast, toasts } from '../../lib/shell/toasts.svelte';
import type { EmployeeDeduction } from '../../lib/commands';

const ledger = vi.hoisted(() => ({
  rows: [] as EmployeeDeduction[],
  create_failure: null as unknown,
  calls: [] as unknown[][],
}));

vi.mock('../../lib/commands', () => ({
  deduction_list: vi.fn(async (status: string | null) => {
    ledger.calls.push(['list', status]);
    return ledger.rows.filter((row) => status === null || row.status === status).sort((a, b) => b.id - a.id);
  }),
  deduction_create: vi.fn(async (input: Record<string, unknown>) => {
    ledger.calls.push(['create', input]);
    if (ledger.create_failure !== null) throw ledger.create_failure;
    const row = {
      id: ledger.rows.length + 10,
      original_amount_cents: input.amount_cents,
      status: 'pending',
      applied_period_id: null,
      created_at: '2026-03-01 10:00:00',
      ...input,
    } as EmployeeDeduction;
    ledger.rows.push(row);
    return row;
  }),
  deduction_cancel: vi.fn(async (id: number) => {
    ledger.calls.push(['cancel', id]);
    ledger.rows.find((row) => row.id === id)!.status = 'cancelled';
    return null;
  }),
}));

install_browser_stubs();
const { default: DeductionsDialog } = await import('./DeductionsDialog.svelte');

const deduction = (id: number, fields: Partial<EmployeeDeduction> = {}): EmployeeDeduction => ({
  id,
  user_id: 4,
  amount_cents: 1250,
  original_amount_cents: 1250,
  reason_code: 'penalty',
  note: '',
  incident_date: null,
  status: 'pending',
  applied_period_id: null,
  created_at: '2026-03-01 10:00:00',
  ...fields,
});

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  ledger.rows = [
    deduction(1, { note: 'broken glass', reason_code: 'damage', incident_date: '2026-02-27' }),
    deduction(2, { amount_cents: 500 }),
    deduction(3, { user_id: 5 }),
    deduction(4, { status: 'applied', applied_period_id: 7, amount_cents: 900 }),
    deduction(5, { status: 'cancelled', amount_cents: 300, reason_code: 'other' }),
  ];
  ledger.create_failure = null;
  ledger.calls = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  set_language('en');
});

const cancels = () => ledger.calls.filter(([kind]) => kind === 'cancel');
const cancel_button = (id: number) => document.querySelector<HTMLButtonElement>(`[data-cancel-deduction="${id}"]`)!;

async function mount() {
  render(DeductionsDialog, { open: true, uid: 4, name: 'Mona', onclose: vi.fn() });
  await waitFor(() => expect(cancel_button(2)).toBeTruthy());
}

describe('the deductions dialog', () => {
  it("lists this employee's pending deductions with money in EGP, reason, note and date", async () => {
    await mount();
    const rows = [...document.querySelectorAll('[data-deduction-row]')].map((row) => row.getAttribute('data-deduction-row'));
    expect(rows).toEqual(['2', '1']);
    expect(document.querySelector('[data-deduction-row="1"]')!.textContent).toContain('EGP\u00a012.50 · Damage · broken glass');
    expect(screen.getAllByText('Pending')).toHaveLength(2);
  });

  it('records 12.50 typed and sent by keyboard as 1250 cents, keeps the reason and clears the rest', async () => {
    await mount();
    const user = userEvent.setup();
    const amount = document.querySelector<HTMLInputElement>('input[name=amount]')!;
    amount.focus();
    await user.keyboard('12.50');
    const note = document.querySelector<HTMLInputElement>('input[name=note]')!;
    note.focus();
    await user.keyboard('  late  {Enter}');
    await waitFor(() => expect(toasts.map((toast) => toast.message)).toContain(translate('payroll.ded.created')));
    expect(ledger.calls.find(([kind]) => kind === 'create')).toEqual([
      'create',
      { user_id: 4, amount_cents: 1250, reason_code: 'penalty', note: 'late', incident_date: null },
    ]);
    expect(amount.value).toBe('');
    expect(note.value).toBe('');
    await waitFor(() => expect(document.querySelectorAll('[data-deduction-row]')).toHaveLength(3));
  });

  it.each(['', '0', '0.004', 'abc'])('refuses the amount %j inline and sends nothing', async (typed) => {
    await mount();
    const user = userEvent.setup();
    const amount = document.querySelector<HTMLInputElement>('input[name=amount]')!;
    amount.focus();
    if (typed !== '') await user.keyboard(typed);
    await user.click(screen.getByRole('button', { name: translate('payroll.ded.save') }));
    expect(screen.getByRole('alert').textContent).toBe('Enter an amount greater than zero');
    expect(ledger.calls.filter(([kind]) => kind === 'create')).toEqual([]);
  });

  it("shows a failed save's recovery text inline (Arabic too)", async () => {
    set_language('ar');
    ledger.create_failure = 'database is locked';
    await mount();
    const user = userEvent.setup();
    document.querySelector<HTMLInputElement>('input[name=amount]')!.focus();
    await user.keyboard('3{Enter}');
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(translate('error.database_busy')));
    expect(toasts).toHaveLength(0);
  });

  it('cancels on a second click within 6 seconds; a click 7 seconds later only arms again', async () => {
    // Only the test moves the clock: a slow machine's own seconds would
    // otherwise eat the one second left after the 5 below.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await mount();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.click(cancel_button(2));
    expect(cancel_button(2).textContent).toContain('Confirm cancel');
    vi.advanceTimersByTime(7000);
    await waitFor(() => expect(cancel_button(2).textContent).toContain('Cancel'));
    expect(cancel_button(2).textContent).not.toContain('Confirm');
    await user.click(cancel_button(2));
    expect(cancel_button(2).textContent).toContain('Confirm cancel');
    expect(cancels()).toEqual([]);

    vi.advanceTimersByTime(5000);
    await user.click(cancel_button(2));
    await waitFor(() => expect(cancels()).toEqual([['cancel', 2]]));
    await waitFor(() => expect(toasts.map((toast) => [toast.message, toast.type])).toContainEqual(['Deduction cancelled', 'info']));
    await waitFor(() => expect(document.querySelector('[data-deduction-row="2"]')).toBeNull());
  });

  it('moves the arming to another row by keyboard, which then needs its own second press', async () => {
    await mount();
    const user = userEvent.setup();
    cancel_button(2).focus();
    await user.keyboard('{Enter}');
    cancel_button(1).focus();
    await user.keyboard('{Enter}');
    expect(cancel_button(2).textContent).not.toContain('Confirm');
    expect(cancel_button(1).textContent).toContain('Confirm cancel');
    cancel_button(2).focus();
    await user.keyboard('{Enter}');
    expect(cancels()).toEqual([]);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(cancels()).toEqual([['cancel', 2]]));
  });

  it('shows the history of applied and cancelled ones, with the payroll that took it', async () => {
    await mount();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Show history' }));
    const history = await waitFor(() => {
      const list = document.querySelector('[data-deduction-history]');
      if (!list) throw new Error('no history');
      return list;
    });
    expect([...history.querySelectorAll('li')].map((item) => item.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
      'EGP 3.00 · Other Cancelled',
      'EGP 9.00 · Penalty · Payroll #7 Applied',
    ]);
  });
});
