// @vitest-environment jsdom
// The saved periods view on a fake command bridge, in both text directions:
// the cards' two-click actions, the open period panel and the payslip's
// lateness waiver.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PayrollEntry, PayrollIssue, PayrollPeriod, PayrollPeriodDetail } from '../../lib/commands';
import { install_browser_stubs } from '../../lib/components/testing';
import { isolated, set_language, translate } from '../../lib/i18n';

vi.mock('../../lib/transport', () => import('./fake_bridge'));
const { bridge } = await import('./fake_bridge');

vi.mock('../../lib/statements', () => ({ list_employees: vi.fn(async () => []) }));

install_browser_stubs();
const { request_payroll_view, toasts } = await import('../../lib/shell');
const { default: Page } = await import('./Page.svelte');

function period(id: number, status: 'draft' | 'finalized', changes: Partial<PayrollPeriod> = {}): PayrollPeriod {
  return {
    id,
    name: '',
    start_date: `2026-0${id}-01`,
    end_date: `2026-0${id}-28`,
    status,
    currency: 'EGP',
    attendance_records: 40,
    generated_at: null,
    finalized_at: null,
    notes: '',
    user_ids: null,
    employees: 2,
    gross_cents: 300000,
    deductions_cents: 3000,
    net_cents: 297000,
    paid_cents: 0,
    ...changes,
  };
}

function entry(period_id: number, user_id: number, late_amount: number): PayrollEntry {
  return {
    id: period_id * 10 + user_id,
    period_id,
    user_id,
    user_name: ['Amal', 'Basma'][user_id - 1],
    days_present: 20,
    paid_leave_days: 0,
    unpaid_leave_days: 0,
    minutes_regular: 9600,
    minutes_overtime: 0,
    gross_cents: 150000,
    deductions_cents: late_amount,
    net_cents: 150000 - late_amount,
    lines: [{ item_id: null, description: 'late_arrival', kind: 'deduction', amount_cents: late_amount, basis: '' }],
    paid_cents: 0,
    payment_status: 'unpaid',
    payments: [],
    late_deductions: [
      {
        session_id: 70 + user_id,
        status: late_amount > 0 ? 'charged' : 'waived',
        waiver_reason: null,
        pre_waiver_amount_cents: null,
        work_date: '2026-01-05',
        observed_minutes: 25,
        chargeable_minutes: 25,
        billed_minutes: 30,
        units: 1,
        uncapped_amount_cents: 1500,
        amount_cents: late_amount,
        basis: '30 min',
      },
    ],
  };
}

let periods: PayrollPeriod[];
let late_amount: number;
const detail = (id: number): PayrollPeriodDetail => {
  const found = periods.find((one) => one.id === id)!;
  return { period: found, entries: [entry(id, 1, late_amount), entry(id, 2, 1500)], adjustments: [] };
};

beforeEach(() => {
  bridge.calls.length = 0;
  toasts.length = 0;
  late_amount = 1500;
  periods = [period(3, 'draft'), period(2, 'draft', { name: 'February' }), period(1, 'finalized')];
  bridge.handlers = {
    payroll_get_settings: () => ({ currency: 'EGP' }),
    payroll_list_periods: () => periods,
    deduction_list: () => [],
    payroll_get_period: (args) => detail(Number(args.periodId)),
    payroll_recalculate: (args) => detail(Number(args.periodId)),
    payroll_finalize: (args) => {
      periods = periods.map((one) => (one.id === args.periodId ? { ...one, status: 'finalized' } : one));
      return periods.find((one) => one.id === args.periodId);
    },
    lateness_override_save: (args) => {
      late_amount = 0;
      return args.input;
    },
    // The period's dates previewed before finalizing, and the attendance
    // rebuilt: nothing is out of date unless a test says so.
    payroll_preview: (args) => ({ period_start: args.startDate, period_end: args.endDate, entries: [], issues: preview_issues.shift() ?? [] }),
    punchtally: () => ({}),
  };
  preview_issues = [];
});

// The issues each next preview answers, in turn.
let preview_issues: PayrollIssue[][] = [];

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  set_language('en');
});

const calls = (name: string) => bridge.calls.filter((call) => call.name === name);
const card = (id: number) => document.querySelector<HTMLElement>(`[data-period-card="${id}"]`)!;
const action = (id: number, which: string) => card(id).querySelector<HTMLButtonElement>(`[data-period-action="${which}"]`)!;

async function show_periods(language: 'en' | 'ar', options: Parameters<typeof userEvent.setup>[0] = {}) {
  set_language(language);
  const user = userEvent.setup(options);
  render(Page);
  request_payroll_view('periods');
  await waitFor(() => expect(card(1)).toBeTruthy());
  return user;
}

describe.each(['en', 'ar'] as const)('saved periods (%s)', (language) => {
  // Period 3 answers only after the last click; 2 at once.
  it.each([
    [[3, 2]],
    [[2, 3, 2]],
  ])('shows the period chosen last when an earlier choice answers after it: clicks %j', async (clicks) => {
    const user = await show_periods(language);
    let answer_late: () => void = () => {};
    bridge.handlers.payroll_get_period = (args) =>
      Number(args.periodId) === 3 ? new Promise((resolve) => (answer_late = () => resolve(detail(3)))) : detail(Number(args.periodId));
    for (const id of clicks) await user.click(card(id));
    await waitFor(() => expect(document.querySelector('[data-open-period="2"]')).toBeTruthy());
    answer_late();
    // One turn of the event loop lets the late answer land.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.querySelector('[data-open-period="3"]')).toBeNull();
    expect(document.querySelector('[data-open-period="2"]')).toBeTruthy();
    expect(card(2).getAttribute('aria-current')).toBe('true');
  });

  it('lists the cards with their sums, actions only on drafts, and opens one', async () => {
    const user = await show_periods(language);
    expect(card(2).textContent).toContain('February');
    expect(card(2).querySelector('[data-period-sums]')?.textContent).toContain('2,970.00');
    expect(card(1).querySelector('[data-period-action]')).toBeNull();
    expect(card(3).querySelectorAll('[data-period-action]')).toHaveLength(3);
    await user.click(card(3));
    await waitFor(() => expect(document.querySelector('[data-open-period="3"]')).toBeTruthy());
    expect(card(3).querySelector('[data-period-sums]')).toBeNull();
    expect(card(3).getAttribute('aria-current')).toBe('true');
    expect(document.querySelectorAll('[data-open-period] [role="row"]').length).toBeGreaterThan(0);
  });

  it('finalizes on the second click within 6 seconds only; arming another period moves it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = await show_periods(language, { advanceTimers: vi.advanceTimersByTime });
    await user.click(action(3, 'finalize'));
    expect(action(3, 'finalize').textContent).toContain(translate('payroll.finalize_arm'));
    vi.advanceTimersByTime(6001);
    await waitFor(() => expect(action(3, 'finalize').textContent).not.toContain(translate('payroll.finalize_arm')));
    await user.click(action(3, 'finalize'));
    expect(calls('payroll_finalize')).toHaveLength(0);
    await user.click(action(2, 'finalize'));
    expect(action(3, 'finalize').textContent).not.toContain(translate('payroll.finalize_arm'));
    expect(action(2, 'finalize').textContent).toContain(translate('payroll.finalize_arm'));
    await user.click(action(2, 'finalize'));
    await waitFor(() => expect(calls('payroll_finalize')).toHaveLength(1));
    expect(calls('payroll_finalize')[0].args).toEqual({ periodId: 2 });
    await waitFor(() => expect(card(2).getAttribute('data-status')).toBe('finalized'));
    expect(card(2).querySelector('[data-period-action]')).toBeNull();
    expect(toasts.some((toast) => toast.message === translate('payroll.finalized_ok'))).toBe(true);
    expect(document.querySelector('[data-open-period]')).toBeNull();
  });
});

it('keeps Recalculate armed for 8 seconds and makes its answer the open period', async () => {
  // Only the test moves the clock: a slow machine's own seconds would
  // otherwise eat the one second left after the 7 below.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const user = await show_periods('en', { advanceTimers: vi.advanceTimersByTime });
  await user.click(action(3, 'recalc'));
  vi.advanceTimersByTime(7000);
  expect(action(3, 'recalc').textContent).toContain('Confirm recalculate');
  await user.click(action(3, 'recalc'));
  await waitFor(() => expect(document.querySelector('[data-open-period="3"]')).toBeTruthy());
  expect(calls('payroll_recalculate')[0].args).toEqual({ periodId: 3 });
  expect(toasts.some((toast) => toast.message === 'Payroll recalculated')).toBe(true);
});

// The order of the calls that change or read the period after a press.
const period_calls = () =>
  bridge.calls
    .filter((call) => ['punchtally', 'payroll_recalculate', 'payroll_preview', 'payroll_finalize'].includes(call.name))
    .map((call) => call.name);
const rebuild_of_period_3 = { fromDate: '2026-03-01', toDate: '2026-03-28', userId: null, dryRun: false, skipFinalizedPeriods: true };
const not_current: PayrollIssue = {
  code: 'attendance_not_current',
  user_id: 1,
  message: 'Amal (1): new punches on 2026-03-14 \u2014 not counted until those days are recalculated',
};

it('Recalculate rebuilds the period\'s attendance before the draft', async () => {
  const user = await show_periods('en');
  await user.click(action(3, 'recalc'));
  await user.click(action(3, 'recalc'));
  await waitFor(() => expect(document.querySelector('[data-open-period="3"]')).toBeTruthy());
  expect(period_calls()).toEqual(['punchtally', 'payroll_recalculate']);
  expect(calls('punchtally')[0].args).toEqual(rebuild_of_period_3);
});

describe.each(['en', 'ar'] as const)('finalizing only what is current, in %s', (language) => {
  it('previews the dates first; days not current are rebuilt with the draft, shown, and Finalize is offered again', async () => {
    preview_issues = [[not_current], [not_current]];
    const user = await show_periods(language);
    await user.click(action(3, 'finalize'));
    await user.click(action(3, 'finalize'));
    await waitFor(() => expect(document.querySelector('[data-period-issues]')).toBeTruthy());
    expect(period_calls()).toEqual(['payroll_preview', 'punchtally', 'payroll_recalculate', 'payroll_preview']);
    expect(calls('payroll_preview')[0].args).toMatchObject({ startDate: '2026-03-01', endDate: '2026-03-28' });
    expect(calls('punchtally')[0].args).toEqual(rebuild_of_period_3);
    expect(document.querySelector('[data-period-issues] [data-issue="attendance_not_current"]')?.textContent).toBe(
      translate('payroll.issues.new_punches', { name: isolated('Amal'), user: '1', dates: '14/03/2026' }),
    );
    expect(card(3).getAttribute('data-status')).toBe('draft');
    // Current now: the next Finalize finalizes.
    await user.click(action(3, 'finalize'));
    await user.click(action(3, 'finalize'));
    await waitFor(() => expect(card(3).getAttribute('data-status')).toBe('finalized'));
    expect(period_calls().slice(4)).toEqual(['payroll_preview', 'payroll_finalize']);
  });

  it('a finalize refused over a stale draft shows the recovery, rebuilds, and finalizes on the next try', async () => {
    let refusals = 1;
    const finalize = bridge.handlers.payroll_finalize;
    bridge.handlers.payroll_finalize = (args) => {
      if (refusals-- > 0) throw 'This draft is older than the latest calculation of its attendance \u2014 recalculate the period, then finalize';
      return finalize(args);
    };
    const user = await show_periods(language);
    await user.click(action(3, 'finalize'));
    await user.click(action(3, 'finalize'));
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain(translate('payroll.recovery.recalculate_attendance'));
    expect(banner.textContent).not.toContain('older than');
    await waitFor(() => expect(period_calls()).toEqual(['payroll_preview', 'payroll_finalize', 'punchtally', 'payroll_recalculate', 'payroll_preview']));
    expect(card(3).getAttribute('data-status')).toBe('draft');
    await user.click(action(3, 'finalize'));
    await user.click(action(3, 'finalize'));
    await waitFor(() => expect(card(3).getAttribute('data-status')).toBe('finalized'));
  });
});

it('shows a failed delete as the page banner, never the backend sentence', async () => {
  bridge.handlers.payroll_delete_period = () => {
    throw 'Only draft payroll periods can be deleted';
  };
  const user = await show_periods('en');
  await user.click(action(3, 'delete'));
  expect(action(3, 'delete').textContent).toContain('Confirm delete');
  await user.click(action(3, 'delete'));
  const banner = await screen.findByRole('alert');
  expect(banner.textContent).toContain('This payroll is finalized and protected from changes.');
  expect(banner.textContent).not.toContain('Only draft');
});

it('waives a draft row with a reason from the payslip and recalculates the draft', async () => {
  const user = await show_periods('en');
  await user.click(card(3));
  await user.click(await screen.findByText('Amal'));
  const payslip = await waitFor(() => document.querySelector<HTMLElement>('[data-payslip]')!);
  await user.click(within(payslip).getByRole('button', { name: 'Waive' }));
  const dialog = await waitFor(() => document.querySelector<HTMLElement>('[data-waiver-dialog]')!);
  await user.type(within(dialog).getByRole('textbox'), 'Bus strike');
  await user.click(within(dialog).getByRole('button', { name: 'Waive' }));
  await waitFor(() => expect(calls('payroll_recalculate')).toHaveLength(1));
  expect(calls('lateness_override_save')[0].args).toEqual({
    input: { period_id: 3, session_id: 71, user_id: 1, status: 'waived', reason: 'Bus strike' },
  });
  await waitFor(() => expect(document.querySelector('[data-payslip] [data-late-action="restored"]')).toBeTruthy());
  expect(toasts.some((toast) => toast.message === 'Lateness deduction waived and amount due updated')).toBe(true);
});

it('cancelling the reason leaves everything unchanged; a refused restore names the receipts', async () => {
  bridge.handlers.lateness_override_save = () => {
    throw 'Cannot restore a deduction that would exceed the employee\'s remaining pay; reverse payments first';
  };
  late_amount = 0;
  const user = await show_periods('en');
  await user.click(card(3));
  await user.click(await screen.findByText('Basma'));
  let payslip = await waitFor(() => document.querySelector<HTMLElement>('[data-payslip]')!);
  await user.click(within(payslip).getByRole('button', { name: 'Waive' }));
  await waitFor(() => expect(document.querySelector('[data-waiver-dialog]')).toBeTruthy());
  await user.keyboard('{Escape}');
  await waitFor(() => expect(document.querySelector('[data-waiver-dialog]')).toBeNull());
  expect(calls('lateness_override_save')).toHaveLength(0);
  expect(toasts).toHaveLength(0);
  await user.keyboard('{Escape}');
  await waitFor(() => expect(document.querySelector('[data-payslip]')).toBeNull());
  await user.click(await screen.findByText('Amal'));
  payslip = await waitFor(() => document.querySelector<HTMLElement>('[data-payslip]')!);
  await user.click(within(payslip).getByRole('button', { name: 'Restore' }));
  await waitFor(() => expect(toasts.map((toast) => toast.message)).toContain("Reverse this employee's payment receipts before restoring the lateness deduction."));
  expect(calls('lateness_override_save')[0].args.input).toMatchObject({ status: 'restored', reason: 'Restored by payroll administrator' });
});

it('opens the statements dialog for the open period, with its dates, and not while an action runs', async () => {
  bridge.handlers.whatsapp_get_config = () => ({ transport: 'manual', has_token: false, business_account_id: '', employees_consented: false });
  bridge.handlers.statement_get_branding = () => ({ company_name: '', logo_data_url: '' });
  bridge.handlers.whatsapp_prepare = () => ({ id: 'b', currency: 'EGP', connection: 'c', sender: '', recipients: [] });
  const user = await show_periods('en');
  await user.click(card(3));
  const button = await waitFor(() => document.querySelector<HTMLButtonElement>('[data-period-statements]')!);
  expect(button.textContent?.trim()).toBe('Payroll statements');
  await user.click(action(3, 'finalize'));
  await user.click(action(3, 'finalize'));
  await waitFor(() => expect(calls('payroll_finalize')).toHaveLength(1));
  await waitFor(() => expect(button.disabled).toBe(false));
  await user.click(button);
  const dialog = await waitFor(() => document.querySelector<HTMLElement>('[data-statements-dialog]')!);
  await waitFor(() => expect(calls('whatsapp_prepare')).toHaveLength(1));
  expect(calls('whatsapp_prepare')[0].args).toEqual({ source: { kind: 'period', period_id: 3 }, locale: 'en' });
  expect(dialog.querySelector('[data-statements-dates]')?.textContent).toContain('2026');
});

it('offers no statements for an open period without entries', async () => {
  bridge.handlers.payroll_get_period = (args) => ({ ...detail(Number(args.periodId)), entries: [] });
  const user = await show_periods('en');
  await user.click(card(3));
  const button = await waitFor(() => document.querySelector<HTMLButtonElement>('[data-period-statements]')!);
  expect(button.disabled).toBe(true);
});
