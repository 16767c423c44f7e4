// @vitest-environment jsdom
// The payroll page's loans view on a fake command bridge, in both text
// directions: the table's columns and key figures, the filter's empty states,
// each row's menu, the two-choice cancel, the repay, write-off and details
// dialogs, and the page told of every change but a skipped instalment.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { LoanDetail, LoanInstallment, LoanStatus } from '../../lib/commands/loans';
import { install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { format_money } from '../../lib/payroll';

vi.mock('../../lib/transport', () => import('./fake_bridge'));
const { bridge } = await import('./fake_bridge');

vi.mock('../../lib/statements', () => ({
  list_employees: vi.fn(async () => [
    { uid: 7, name: 'Mona Adel' },
    { uid: 9, name: 'Karim Said' },
  ]),
}));

install_browser_stubs();
const { request_payroll_view, toasts } = await import('../../lib/shell');
const { default: Page } = await import('./Page.svelte');

function installment(id: number, seq: number, due_date: string, amount_cents: number, recovered_cents = 0): LoanInstallment {
  return { id, loan_id: Math.floor(id / 10), seq, due_date, amount_cents, recovered_cents, recovered_period_id: null };
}

function loan(id: number, user_id: number, status: LoanStatus, installments: LoanInstallment[], changes: Partial<LoanDetail> = {}): LoanDetail {
  const total = installments.reduce((sum, row) => sum + row.amount_cents, 0) || 50000;
  const open = installments.reduce((sum, row) => sum + Math.max(0, row.amount_cents - row.recovered_cents), 0);
  return {
    id,
    user_id,
    principal_cents: total,
    interest_bp: 0,
    installments_count: installments.length,
    repayment_start: installments[0]?.due_date ?? '',
    note: '',
    status,
    written_off_note: '',
    disbursed_at: '2026-01-01 09:00:00',
    created_at: '2026-01-01 09:00:00',
    installments,
    total_repayable_cents: total,
    outstanding_cents: installments.length > 0 ? open : total,
    ...changes,
  };
}

let loans: LoanDetail[] = [];
const find = (id: unknown) => loans.find((row) => row.id === id)!;
const replace = (changed: LoanDetail) => {
  loans = loans.map((row) => (row.id === changed.id ? changed : row));
  return changed;
};

beforeEach(() => {
  bridge.calls.length = 0;
  toasts.length = 0;
  loans = [
    // A skipped first-open instalment (seq 2) now falls due after seq 3.
    loan(1, 7, 'active', [
      installment(11, 1, '2026-01-31', 33333, 33333),
      installment(12, 2, '2026-04-30', 33333),
      installment(13, 3, '2026-03-31', 33334),
    ]),
    loan(2, 9, 'active', [], { principal_cents: 50000, total_repayable_cents: 50000, outstanding_cents: 20000 }),
    loan(3, 11, 'paused', [installment(31, 1, '2026-02-28', 20000), installment(32, 2, '2026-03-31', 20000)]),
    loan(4, 7, 'closed', [installment(41, 1, '2025-12-31', 10000, 10000)]),
    loan(5, 9, 'written_off', [installment(51, 1, '2025-11-30', 10000, 4000)], { outstanding_cents: 0 }),
  ];
  bridge.handlers = {
    payroll_get_settings: () => ({ currency: 'EGP' }),
    payroll_list_periods: () => [],
    deduction_list: () => [],
    loan_list: () => loans,
    loan_pause: (args) => replace({ ...find(args.id), status: 'paused' }),
    loan_resume: (args) => replace({ ...find(args.id), status: 'active' }),
    loan_defer_installment: () => loans[0],
    loan_cancel: (args) => {
      loans = loans.filter((row) => row.id !== args.id);
      return null;
    },
    loan_write_off: (args) => replace({ ...find(args.id), status: 'written_off', outstanding_cents: 0 }),
    loan_repay_manual: (args) => {
      const before = find(args.id);
      const outstanding = before.outstanding_cents - (args.amountCents as number);
      return replace({ ...before, outstanding_cents: outstanding, status: outstanding === 0 ? 'closed' : before.status });
    },
  };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  set_language('en');
});

const calls = (name: string) => bridge.calls.filter((call) => call.name === name);
const row = (id: number) => document.querySelector<HTMLElement>(`[data-loan-row="${id}"]`)!;
const cell = (id: number, name: string) => row(id).querySelector(`[data-loan-${name}]`)?.textContent?.trim();
const menu_button = (id: number) => document.getElementById(`loan-actions-${id}`)!;
const menu_items = () => [...document.querySelectorAll<HTMLElement>('[data-loan-item]')];
const item = (name: string) => document.querySelector<HTMLElement>(`[data-loan-item="${name}"]`)!;
const figure = (name: string) => document.querySelector(`[data-loan-figure="${name}"]`)?.textContent ?? '';
const egp = (cents: number) => format_money(cents, 'EGP');
const last_toast = () => toasts.at(-1);

// The element once it is on the page.
const found = (selector: string) =>
  waitFor(() => {
    const element = document.querySelector<HTMLElement>(selector);
    expect(element).toBeTruthy();
    return element!;
  });

async function show_loans(language: 'en' | 'ar', options: Parameters<typeof userEvent.setup>[0] = {}) {
  set_language(language);
  const user = userEvent.setup(options);
  render(Page);
  request_payroll_view('loans');
  await waitFor(() => expect(row(1)).toBeTruthy());
  await waitFor(() => expect(cell(1, 'name')).toBe('Mona Adel'));
  return user;
}

async function open_menu(user: ReturnType<typeof userEvent.setup>, id: number) {
  await user.click(menu_button(id));
  await waitFor(() => expect(menu_items().length).toBeGreaterThan(0));
}

// The page reloads its pending deductions when told of a change.
const page_told = () => calls('deduction_list').length;

describe.each(['en', 'ar'] as const)('loans view (%s)', (language) => {
  it('shows each loan, open balances and the closed mark, and key figures over every loan whatever the filter', async () => {
    const user = await show_loans(language);
    expect(cell(1, 'progress')).toBe(translate('payroll.loans.progress', { done: 1, n: 3 }));
    expect(cell(1, 'emi')).toBe(egp(33333));
    // Written as every other date of the page, not as stored.
    expect(cell(1, 'next-due')).toBe('31/03/2026');
    expect(cell(2, 'progress')).toBe(translate('payroll.loans.open_balance'));
    expect(cell(2, 'next-due')).toBe(translate('payroll.loans.open_balance'));
    expect(cell(2, 'emi')).toBe('—');
    expect(cell(3, 'name')).toBe('#11');
    expect(row(4).querySelector('[data-loan-closed-mark]')?.textContent).toBe('✓');
    expect(row(4).querySelector('[data-loan-repay]')).toBeNull();
    expect(row(5).querySelector('[data-loan-actions]')?.children).toHaveLength(0);
    const outstanding = egp(66667 + 20000 + 40000);
    expect(figure('outstanding')).toContain(outstanding);
    expect(figure('active')).toContain('2');
    await user.click(screen.getByRole('combobox', { name: translate('payroll.loans.filter') }));
    await user.click(await screen.findByRole('option', { name: translate('payroll.loans.status_closed') }));
    await waitFor(() => expect(row(1)).toBeNull());
    expect(row(4)).toBeTruthy();
    expect(figure('outstanding')).toContain(outstanding);
    expect(figure('active')).toContain('2');
  });

  it('says "No Paused loans" with a way back to all loans, and "No loans yet" without any', async () => {
    loans = loans.filter((row) => row.status !== 'paused');
    const user = await show_loans(language);
    await user.click(screen.getByRole('combobox', { name: translate('payroll.loans.filter') }));
    await user.click(await screen.findByRole('option', { name: translate('payroll.loans.status_paused') }));
    const empty = await found('[data-loans-filtered-empty]');
    const paused = translate('payroll.loans.status_paused');
    expect(empty.textContent).toContain(translate('payroll.loans.filtered_empty', { status: paused }));
    expect(empty.textContent).toContain(translate('payroll.loans.filtered_empty_hint', { status: paused }));
    if (language === 'en') expect(empty.textContent).toContain('No Paused loans');
    await user.click(within(empty).getByRole('button', { name: translate('payroll.loans.clear_filter') }));
    await waitFor(() => expect(row(1)).toBeTruthy());
    cleanup();
    loans = [];
    set_language(language);
    render(Page);
    request_payroll_view('loans');
    const none = await found('[data-loans-empty]');
    expect(none.textContent).toContain(translate('payroll.loans.empty'));
  });

  it('offers Skip next EMI only on an active scheduled loan and moves the instalment due first', async () => {
    const user = await show_loans(language);
    await open_menu(user, 3);
    expect(menu_items().map((entry) => entry.dataset.loanItem)).toEqual(['resume', 'write_off', 'cancel']);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(menu_items()).toHaveLength(0));
    await open_menu(user, 2);
    expect(menu_items().map((entry) => entry.dataset.loanItem)).toEqual(['pause', 'write_off', 'cancel']);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(menu_items()).toHaveLength(0));
    await open_menu(user, 1);
    expect(menu_items().map((entry) => entry.dataset.loanItem)).toEqual(['pause', 'defer', 'write_off', 'cancel']);
    const told = page_told();
    await user.click(item('defer'));
    await waitFor(() => expect(calls('loan_defer_installment')).toHaveLength(1));
    expect(calls('loan_defer_installment')[0].args).toEqual({ installmentId: 13 });
    await waitFor(() => expect(last_toast()?.message).toBe(translate('payroll.loans.deferred')));
    await waitFor(() => expect(calls('loan_list').length).toBeGreaterThan(1));
    expect(page_told()).toBe(told);
  });

  it('arms Cancel loan on the first choice with the menu kept open; 6 s later a choice only arms again; another loan takes the arming', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = await show_loans(language, { advanceTimers: vi.advanceTimersByTime });
    await open_menu(user, 1);
    await user.click(item('cancel'));
    expect(item('cancel').textContent?.trim()).toBe(translate('payroll.ded.confirm_cancel'));
    expect(calls('loan_cancel')).toHaveLength(0);
    vi.advanceTimersByTime(6001);
    await waitFor(() => expect(item('cancel').textContent?.trim()).toBe(translate('payroll.loans.action.cancel')));
    await user.click(item('cancel'));
    expect(item('cancel').textContent?.trim()).toBe(translate('payroll.ded.confirm_cancel'));
    expect(calls('loan_cancel')).toHaveLength(0);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(menu_items()).toHaveLength(0));
    await open_menu(user, 2);
    expect(item('cancel').textContent?.trim()).toBe(translate('payroll.loans.action.cancel'));
    await user.click(item('cancel'));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(menu_items()).toHaveLength(0));
    await open_menu(user, 1);
    expect(item('cancel').textContent?.trim()).toBe(translate('payroll.loans.action.cancel'));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(menu_items()).toHaveLength(0));
    const told = page_told();
    await open_menu(user, 2);
    await user.click(item('cancel'));
    await waitFor(() => expect(calls('loan_cancel')).toHaveLength(1));
    expect(calls('loan_cancel')[0].args).toEqual({ id: 2 });
    await waitFor(() => expect(row(2)).toBeNull());
    expect(last_toast()).toMatchObject({ message: translate('payroll.loans.cancelled'), type: 'info' });
    await waitFor(() => expect(page_told()).toBe(told + 1));
  });

  it('writes off by keyboard: the note takes the focus, a blank note cannot submit, Escape waits for the command, then the focus goes to Give loan as the row has no menu left', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const write_off = bridge.handlers.loan_write_off;
    bridge.handlers.loan_write_off = (args) => new Promise((resolve) => (answer = () => resolve(write_off(args))));
    const user = await show_loans(language);
    menu_button(1).focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(menu_items().length).toBeGreaterThan(0));
    await waitFor(() => expect(document.activeElement).toBe(item('pause')));
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(document.activeElement).toBe(item('write_off'));
    await user.keyboard('{Enter}');
    const note = await waitFor(() => {
      const field = document.getElementById('loan-writeoff-note')!;
      expect(document.activeElement).toBe(field);
      return field;
    });
    const dialog = document.querySelector<HTMLElement>('[data-loan-writeoff-dialog]')!;
    expect(dialog.closest('[dir]')?.getAttribute('dir') ?? document.documentElement.dir).toBe(language === 'ar' ? 'rtl' : 'ltr');
    const submit = () => document.querySelector<HTMLButtonElement>('[data-loan-writeoff-submit]')!;
    await user.keyboard('   ');
    expect(submit().disabled).toBe(true);
    await user.keyboard('left the company');
    expect(submit().disabled).toBe(false);
    await user.click(submit());
    await waitFor(() => expect(submit().textContent?.trim()).toBe(translate('payroll.loans.writing_off')));
    await user.keyboard('{Escape}');
    expect(document.querySelector('[data-loan-writeoff-dialog]')).toBeTruthy();
    expect(within(dialog).queryByRole('button', { name: translate('common.close') })).toBeNull();
    const told = page_told();
    answer(null);
    await waitFor(() => expect(document.querySelector('[data-loan-writeoff-dialog]')).toBeNull());
    expect(calls('loan_write_off')[0].args).toEqual({ id: 1, note: 'left the company' });
    expect(note.isConnected).toBe(false);
    expect(last_toast()).toMatchObject({ message: translate('payroll.loans.written_off'), type: 'info' });
    await waitFor(() => expect(row(1).dataset.status).toBe('written_off'));
    await waitFor(() => expect(page_told()).toBe(told + 1));
    // The written-off row has no menu left, so the focus goes to Give loan.
    await waitFor(() => expect(document.activeElement).toBe(document.querySelector('[data-give-loan]')));
  });

  it('pauses by keyboard, tells the page and reloads', async () => {
    const user = await show_loans(language);
    menu_button(2).focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(document.activeElement).toBe(item('pause')));
    const told = page_told();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(row(2).dataset.status).toBe('paused'));
    expect(calls('loan_pause')[0].args).toEqual({ id: 2 });
    expect(last_toast()).toMatchObject({ message: translate('payroll.loans.status_changed'), type: 'success' });
    await waitFor(() => expect(page_told()).toBe(told + 1));
  });
});

it('returns the focus to the menu button when a write-off is cancelled', async () => {
  const user = await show_loans('en');
  await open_menu(user, 1);
  await user.click(item('write_off'));
  await waitFor(() => expect(document.activeElement?.id).toBe('loan-writeoff-note'));
  await user.click(screen.getByRole('button', { name: 'Cancel' }));
  await waitFor(() => expect(document.querySelector('[data-loan-writeoff-dialog]')).toBeNull());
  await waitFor(() => expect(document.activeElement).toBe(menu_button(1)));
  expect(calls('loan_write_off')).toHaveLength(0);
});

it('opening a write-off drops an armed cancel', async () => {
  const user = await show_loans('en');
  await open_menu(user, 1);
  await user.click(item('cancel'));
  expect(item('cancel').textContent?.trim()).toBe('Confirm cancel');
  await user.click(item('write_off'));
  await waitFor(() => expect(document.activeElement?.id).toBe('loan-writeoff-note'));
  await user.keyboard('{Escape}');
  await waitFor(() => expect(document.querySelector('[data-loan-writeoff-dialog]')).toBeNull());
  await open_menu(user, 1);
  expect(item('cancel').textContent?.trim()).toBe('Cancel loan');
});

it('shows a refused cancel as the generic recovery text, never the backend sentence', async () => {
  bridge.handlers.loan_cancel = () => {
    throw 'Cannot cancel a loan after repayments started — write it off instead';
  };
  const user = await show_loans('en');
  await open_menu(user, 1);
  await user.click(item('cancel'));
  await user.click(item('cancel'));
  await waitFor(() => expect(last_toast()?.type).toBe('error'));
  expect(last_toast()?.message).toBe(translate('payroll.recovery.generic'));
  expect(row(1)).toBeTruthy();
});

it('refuses an empty or non-positive repayment by toast, records one per submit and says when it closed the loan', async () => {
  let answer: () => void = () => undefined;
  const repay = bridge.handlers.loan_repay_manual;
  bridge.handlers.loan_repay_manual = (args) => new Promise((resolve) => (answer = () => resolve(repay(args))));
  const user = await show_loans('en');
  await user.click(row(2).querySelector<HTMLElement>('[data-loan-repay]')!);
  const dialog = await found('[data-loan-repay-dialog]');
  expect(dialog.textContent).toContain(`Karim Said · Outstanding: ${egp(20000)}`);
  const amount = dialog.querySelector<HTMLInputElement>('[name="loan-repay-amount"]')!;
  const submit = dialog.querySelector<HTMLButtonElement>('[data-loan-repay-submit]')!;
  for (const typed of ['', '0', '-5']) {
    await user.clear(amount);
    if (typed !== '') await user.type(amount, typed);
    await user.click(submit);
    expect(last_toast()).toMatchObject({ message: 'Enter an amount greater than zero', type: 'error' });
  }
  expect(calls('loan_repay_manual')).toHaveLength(0);
  await user.clear(amount);
  await user.type(amount, '200');
  await user.type(dialog.querySelector<HTMLInputElement>('[name="loan-repay-note"]')!, ' cash ');
  await user.click(submit);
  submit.form!.requestSubmit();
  answer();
  await waitFor(() => expect(document.querySelector('[data-loan-repay-dialog]')).toBeNull());
  expect(calls('loan_repay_manual').map((call) => call.args)).toEqual([{ id: 2, amountCents: 20000, note: 'cash' }]);
  expect(last_toast()).toMatchObject({ message: 'Final payment recorded — loan closed', type: 'success' });
  await waitFor(() => expect(row(2).querySelector('[data-loan-closed-mark]')).toBeTruthy());
});

it('shows a loan\'s terms and schedule, and an open balance without one', async () => {
  loans[0] = { ...loans[0], interest_bp: 1250, note: 'laptop' };
  const user = await show_loans('en');
  await user.click(within(row(1)).getByRole('button', { name: 'Mona Adel' }));
  const dialog = await found('[data-loan-details-dialog]');
  expect(dialog.querySelector('[data-loan-details-description]')?.textContent).toBe(
    `${egp(100000)} · +12.50% · Outstanding: ${egp(66667)} · laptop`,
  );
  const rows = [...dialog.querySelectorAll('[data-loan-installments] tbody tr')].map((tr) => tr.querySelector('td')?.textContent);
  expect(rows).toEqual(['1', '2', '3']);
  expect(dialog.querySelector('[data-loan-installments] tbody tr td.text-success')).toBeTruthy();
  await user.click(screen.getByRole('button', { name: 'Dismiss' }));
  await waitFor(() => expect(document.querySelector('[data-loan-details-dialog]')).toBeNull());
  await user.click(within(row(2)).getByRole('button', { name: 'Karim Said' }));
  const open_balance = await found('[data-loan-details-dialog]');
  expect(open_balance.textContent).toContain('No fixed schedule — employee repays at their own pace.');
});

it('registers the palette action that opens the loans view', async () => {
  const { page_action_registry } = await import('../../lib/shell');
  render(Page);
  await waitFor(() => expect(page_action_registry.get('payroll').map((action) => action.id)).toContain('payroll-loans'));
  page_action_registry.get('payroll').find((action) => action.id === 'payroll-loans')!.onSelect();
  await waitFor(() => expect(document.querySelector('[data-loans-view]')).toBeTruthy());
});
