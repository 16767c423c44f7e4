// @vitest-environment jsdom
// The payroll page's run view on a fake command bridge and an in-memory
// employee list, in both text directions.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PayrollComputation, PayrollIssue } from '../../lib/commands';
import { install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';

type Handler = (args: Record<string, unknown>) => unknown;

const bridge = vi.hoisted(() => ({
  calls: [] as Array<{ name: string; args: Record<string, unknown> }>,
  handlers: {} as Record<string, Handler>,
}));

vi.mock('../../lib/transport', () => ({
  invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    bridge.calls.push({ name, args });
    const handler = bridge.handlers[name];
    if (!handler) throw `no fake for ${name}`;
    return handler(args);
  }),
}));

vi.mock('../../lib/statements', () => ({
  list_employees: vi.fn(async () =>
    [1, 2, 3, 4].map((uid) => ({ uid, name: ['Amal', 'Basma', 'Carim', 'Dalia'][uid - 1], pay_mode: 'hourly', hourly_rate_cents: uid === 4 ? 0 : 5000, deleted_at: null })),
  ),
}));

install_browser_stubs();
const { page_action_registry, payroll_view_intent, request_payroll_view, toasts } = await import('../../lib/shell');
const { default: Page } = await import('./Page.svelte');

function computation(args: Record<string, unknown>, issues: PayrollIssue[] = []): PayrollComputation {
  const ids = (args.userIds as number[] | null) ?? [1, 2, 3, 4];
  const entries = ids.map((uid) => ({
    id: 0,
    period_id: 0,
    user_id: uid,
    user_name: `E${uid}`,
    days_present: 20,
    paid_leave_days: 0,
    unpaid_leave_days: 0,
    minutes_regular: 9600,
    minutes_overtime: 0,
    gross_cents: 100000,
    deductions_cents: 0,
    net_cents: 100000,
    lines: [],
    paid_cents: 0,
    payment_status: 'unpaid' as const,
    payments: [],
    late_deductions: [],
  }));
  return {
    period_start: String(args.startDate),
    period_end: String(args.endDate),
    period_name: '',
    currency: 'EGP',
    attendance_records: 12,
    entries,
    issues,
    totals: { employees: entries.length, gross_cents: 100000 * entries.length, deductions_cents: 0, net_cents: 100000 * entries.length },
  };
}

let preview_issues: PayrollIssue[] = [];
const pending_row = { id: 5, user_id: 2, amount_cents: 2500, original_amount_cents: 2500, reason_code: 'penalty', note: 'Broken cup', incident_date: null, status: 'pending', applied_period_id: null, created_at: '' };
let pending = [pending_row];

beforeEach(() => {
  pending = [pending_row];
  bridge.calls.length = 0;
  toasts.length = 0;
  preview_issues = [];
  bridge.handlers = {
    payroll_get_settings: () => ({ currency: 'EGP' }),
    payroll_list_periods: () => [],
    deduction_list: () => pending,
    deduction_cancel: (args) => {
      pending = pending.filter((row) => row.id !== args.id);
      return null;
    },
    payroll_preview: (args) => computation(args, preview_issues),
    payroll_generate: (args) => ({
      period: { id: 9, start_date: args.startDate, end_date: args.endDate, status: 'draft' },
      entries: [],
      adjustments: [],
    }),
  };
});

afterEach(() => {
  cleanup();
  set_language('en');
});

const previews = () => bridge.calls.filter((call) => call.name === 'payroll_preview');
const save_button = () => document.querySelector<HTMLButtonElement>('[data-save-draft]')!;

async function mount_and_preview(language: 'en' | 'ar' = 'en') {
  set_language(language);
  const user = userEvent.setup();
  render(Page);
  await waitFor(() => expect(document.querySelector('[data-run-this-month]')).toBeTruthy());
  await waitFor(() => expect(document.querySelector('[data-pending-deduction]')).toBeTruthy());
  await user.click(document.querySelector<HTMLElement>('[data-run-this-month]')!);
  await waitFor(() => expect(document.querySelector('[data-key-figures]')).toBeTruthy());
  return user;
}

// The run limited to the selected employees, Basma left out.
async function select_all_but_basma(user: ReturnType<typeof userEvent.setup>) {
  await user.click(document.querySelector<HTMLElement>('[data-scope-button]')!);
  const menu = await waitFor(() => document.querySelector<HTMLElement>('[data-scope-menu]')!);
  await user.click(within(menu).getByRole('radio', { name: 'Selected' }));
  await user.click(menu.querySelector<HTMLElement>('[data-scope-employee="2"]')!);
  await user.keyboard('{Escape}');
  await waitFor(() => expect(previews().at(-1)!.args.userIds).toEqual([1, 3, 4]));
}

describe.each(['en', 'ar'] as const)('payroll run view (%s)', (language) => {
  it('previews this month: the figures, the cash breakdown and a warning that leaves Save enabled', async () => {
    preview_issues = [{ code: 'missing_rate', user_id: 4, message: 'Dalia has no pay rate' }];
    await mount_and_preview(language);
    expect(previews()).toHaveLength(1);
    expect(previews()[0].args.userIds).toBeNull();
    expect(document.querySelector('[data-figure="employees"]')?.textContent?.trim()).toBe('4');
    expect(document.querySelector('[data-figure="net"]')?.textContent).toContain('4,000.00');
    expect(document.querySelector('[data-cash-piece="20000"]')?.textContent).toContain('× 20');
    expect(document.querySelector('[data-issues]')?.getAttribute('data-issues')).toBe('warnings');
    expect(document.querySelector('[data-issue="missing_rate"]')?.textContent).toBe('Dalia has no pay rate');
    expect(document.querySelector('[data-exclude-affected]')).toBeNull();
    expect(save_button().disabled).toBe(false);
    expect(document.querySelector('[data-guide-line]')?.textContent).toMatch(language === 'en' ? /1 employees still need a pay rate/ : /1/);
  });

  it('disables Save on a blocking issue; excluding the affected employees previews the others', async () => {
    preview_issues = [
      { code: 'no_sessions', user_id: 2, message: 'Basma: open session' },
      { code: 'deduction_clamped', user_id: 3, message: 'Clamped' },
    ];
    const user = await mount_and_preview(language);
    expect(save_button().disabled).toBe(true);
    expect(document.querySelector('[data-issues]')?.getAttribute('data-issues')).toBe('blocking');
    preview_issues = [];
    await user.click(document.querySelector<HTMLElement>('[data-exclude-affected]')!);
    await waitFor(() => expect(previews()).toHaveLength(2));
    expect(previews()[1].args.userIds).toEqual([1, 4]);
    await waitFor(() => expect(save_button().disabled).toBe(false));
    expect(document.querySelector('[data-scope-chip]')?.textContent).toContain('2');
  });

  it('arms Save draft, then saves with the run inputs and starts over', async () => {
    const user = await mount_and_preview(language);
    await user.click(save_button());
    expect(save_button().getAttribute('data-save-draft')).toBe('armed');
    if (language === 'en') expect(save_button().textContent).toContain('Confirm: save 4 entries');
    expect(bridge.calls.some((call) => call.name === 'payroll_generate')).toBe(false);
    await user.click(document.querySelector<HTMLElement>('[data-confirm-save]')!);
    await waitFor(() => expect(document.querySelector('[data-open-period="9"]')).toBeTruthy());
    expect(document.querySelector('[data-payroll-page]')?.getAttribute('data-view')).toBe('periods');
    request_payroll_view('run');
    await waitFor(() => expect(document.querySelector('[data-run-empty]')).toBeTruthy());
    const generate = bridge.calls.find((call) => call.name === 'payroll_generate')!;
    expect(generate.args).toEqual({ startDate: previews()[0].args.startDate, endDate: previews()[0].args.endDate, name: null, notes: null, adjustments: [], userIds: null });
    expect(toasts.some((toast) => toast.type === 'success' && toast.duration === 6000)).toBe(true);
    expect(bridge.calls.filter((call) => call.name === 'payroll_list_periods')).toHaveLength(2);
  });
});

describe.each(['en', 'ar'] as const)('attendance not current on the run view (%s)', (language) => {
  const not_current: PayrollIssue = {
    code: 'attendance_not_current',
    user_id: 2,
    message: 'Basma (2): new punches on 2026-03-14 \u2014 not counted until those days are recalculated',
  };
  const names = () => bridge.calls.map((call) => call.name).filter((name) => ['payroll_preview', 'punchtally', 'payroll_generate', 'payroll_recalculate'].includes(name));

  it('a preview naming such days rebuilds the range and previews again; the warning leaves Save enabled', async () => {
    const answers = [[not_current], []];
    bridge.handlers.payroll_preview = (args) => computation(args, answers.shift() ?? []);
    bridge.handlers.punchtally = () => ({});
    await mount_and_preview(language);
    await waitFor(() => expect(names()).toEqual(['payroll_preview', 'punchtally', 'payroll_preview']));
    const rebuild = bridge.calls.find((call) => call.name === 'punchtally')!;
    expect(rebuild.args).toMatchObject({ fromDate: previews()[0].args.startDate, toDate: previews()[0].args.endDate, userId: null, skipFinalizedPeriods: true });
    expect(document.querySelector('[data-issue="attendance_not_current"]')).toBeNull();
    expect(save_button().disabled).toBe(false);
  });

  it('a saved draft whose reply names such days is rebuilt and recalculated before it is shown', async () => {
    bridge.handlers.punchtally = () => ({});
    bridge.handlers.payroll_generate = (args) => ({
      period: { id: 9, start_date: args.startDate, end_date: args.endDate, status: 'draft' },
      entries: [],
      adjustments: [],
      issues: [not_current],
    });
    bridge.handlers.payroll_recalculate = () => ({
      period: { id: 9, start_date: '2026-03-01', end_date: '2026-03-31', status: 'draft' },
      entries: [],
      adjustments: [],
      issues: [],
    });
    const user = await mount_and_preview(language);
    await user.click(save_button());
    await user.click(document.querySelector<HTMLElement>('[data-confirm-save]')!);
    await waitFor(() => expect(document.querySelector('[data-open-period="9"]')).toBeTruthy());
    expect(names()).toEqual(['payroll_preview', 'payroll_generate', 'punchtally', 'payroll_recalculate']);
    expect(bridge.calls.find((call) => call.name === 'payroll_recalculate')!.args).toEqual({ periodId: 9 });
    expect(document.querySelector('[data-period-issues]')).toBeNull();
  });
});

describe('payroll run view', () => {
  it('shows the hint and blocks Save when "selected" has no one, previewing with an empty list', async () => {
    const user = await mount_and_preview();
    await user.click(document.querySelector<HTMLElement>('[data-scope-button]')!);
    const menu = await waitFor(() => document.querySelector<HTMLElement>('[data-scope-menu]')!);
    await user.click(within(menu).getByRole('radio', { name: 'Selected' }));
    await user.click(within(menu).getByRole('button', { name: 'Clear' }));
    await waitFor(() => expect(previews().at(-1)!.args.userIds).toEqual([]));
    await waitFor(() => expect(document.querySelector('[data-none-selected]')?.textContent).toBe('No employees selected — the run would be empty'));
    expect(save_button().disabled).toBe(true);
  });

  it('a failed save shows the page error and blocks saving until the periods list reloads', async () => {
    bridge.handlers.payroll_generate = () => {
      throw 'A payroll period for 2025-03-01 – 2025-03-31 already exists';
    };
    const user = await mount_and_preview();
    await user.click(save_button());
    await user.click(document.querySelector<HTMLElement>('[data-confirm-save]')!);
    const banner = await waitFor(() => document.querySelector<HTMLElement>('[data-page-error]')!);
    expect(banner.textContent).toContain('Payroll for these dates is already saved. Open saved payroll to review it.');
    expect(document.querySelector('[data-key-figures]')).toBeTruthy();
    expect(save_button().disabled).toBe(true);
    await user.click(within(banner).getByRole('button', { name: 'Review saved payroll' }));
    await waitFor(() => expect(document.querySelector('[data-page-error]')).toBeNull());
    expect(document.querySelector('[data-payroll-page]')?.getAttribute('data-view')).toBe('periods');
    request_payroll_view('run');
    await waitFor(() => expect(save_button().disabled).toBe(false));
  });

  it('adds an adjustment for each of the three selected employees and refreshes the preview', async () => {
    const user = await mount_and_preview();
    await select_all_but_basma(user);
    const count = previews().length;
    await user.click(document.querySelector<HTMLElement>('[data-adjustments-button]')!);
    const dialog = await screen.findByRole('dialog');
    await user.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(within(dialog).queryByRole('alert')).toBeNull();
    await user.click(dialog.querySelector<HTMLElement>('[data-adjustment-target]')!);
    await user.click(await screen.findByText('Everyone in this run (3)'));
    await user.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('Give the adjustment a label');
    await user.type(within(dialog).getByRole('textbox', { name: 'Label' }), 'Bonus');
    await user.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('Enter an amount or percentage');
    await user.click(within(dialog).getByRole('radio', { name: 'Percentage' }));
    await user.type(within(dialog).getByRole('textbox', { name: 'Rate (% of gross)' }), '12.5');
    await user.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(dialog.querySelectorAll('[data-adjustment-row]')).toHaveLength(3);
    expect(dialog.querySelector('[data-adjustment-row]')?.textContent).toContain('12.5% of gross');
    await waitFor(() => expect(previews()).toHaveLength(count + 1));
    expect((previews().at(-1)!.args.adjustments as Array<{ user_id: number; rate_bp: number }>).map((one) => [one.user_id, one.rate_bp])).toEqual([
      [1, 1250],
      [3, 1250],
      [4, 1250],
    ]);
  });

  it('cancels a pending deduction only on the second click', async () => {
    const user = await mount_and_preview();
    const button = () => document.querySelector<HTMLElement>('[data-cancel-deduction]')!;
    expect(document.querySelector('[data-pending-deduction]')?.textContent).toContain('Basma · ');
    await user.click(button());
    expect(button().getAttribute('data-cancel-deduction')).toBe('armed');
    expect(bridge.calls.some((call) => call.name === 'deduction_cancel')).toBe(false);
    const before = previews().length;
    await user.click(button());
    await waitFor(() => expect(document.querySelector('[data-pending-deductions]')).toBeNull());
    expect(bridge.calls.find((call) => call.name === 'deduction_cancel')?.args).toEqual({ id: 5 });
    expect(previews()).toHaveLength(before);
  });

  it('prepares the preview on show: its dates, copies of its adjustments and the selection', async () => {
    bridge.handlers.whatsapp_get_config = () => ({ transport: 'manual', has_token: false, business_account_id: '', employees_consented: false });
    bridge.handlers.statement_get_branding = () => ({ company_name: '', logo_data_url: '' });
    bridge.handlers.whatsapp_prepare = () => ({ id: 'b', currency: 'EGP', connection: 'c', sender: '', recipients: [] });
    const user = await mount_and_preview();
    await select_all_but_basma(user);
    const button = await waitFor(() => document.querySelector<HTMLButtonElement>('[data-run-statements]:not([disabled])')!);
    await user.click(button);
    await waitFor(() => expect(bridge.calls.some((call) => call.name === 'whatsapp_prepare')).toBe(true));
    const prepare = bridge.calls.find((call) => call.name === 'whatsapp_prepare')!;
    const preview = previews().at(-1)!.args;
    expect(prepare.args).toEqual({
      source: { kind: 'preview', start_date: preview.startDate, end_date: preview.endDate, adjustments: [], user_ids: [1, 3, 4] },
      locale: 'en',
    });
    expect(document.querySelector('[data-statements-dialog]')).toBeTruthy();
  });

  it.each([
    ['a blocking issue', [{ code: 'no_sessions', user_id: 2, message: 'Basma: open session' }], true],
    ['only warnings', [{ code: 'missing_rate', user_id: 4, message: 'No rate' }, { code: 'deduction_clamped', user_id: 3, message: 'Clamped' }], false],
  ])('with %s the statements button is disabled: %s', async (_what, issues, disabled) => {
    preview_issues = issues;
    await mount_and_preview();
    expect(document.querySelector<HTMLButtonElement>('[data-run-statements]')!.disabled).toBe(disabled);
  });

  it('ignores a request for a view this page does not have', async () => {
    await mount_and_preview();
    request_payroll_view('no-such-view');
    await Promise.resolve();
    expect(payroll_view_intent.view).toBe('no-such-view');
    expect(document.querySelector('[data-payroll-page]')?.getAttribute('data-view')).toBe('run');
  });

});

describe.each(['en', 'ar'] as const)('payroll set-up hooks (%s)', (language) => {
  it('Set Rate opens the employee\'s salary history; closing it previews once more after 250 ms', async () => {
    preview_issues = [{ code: 'missing_rate', user_id: 4, message: 'Dalia has no pay rate' }];
    bridge.handlers.salary_history_get = () => [];
    const user = await mount_and_preview(language);
    await user.click(document.querySelector<HTMLElement>('[data-set-rate="4"]')!);
    await waitFor(() => expect(document.querySelector('[data-salary-history-dialog="4"]')).toBeTruthy());
    expect(bridge.calls.find((call) => call.name === 'salary_history_get')?.args).toEqual({ userId: 4 });
    expect(document.querySelector('[data-salary-history-dialog="4"]')?.textContent).toContain('Dalia');
    preview_issues = [];
    await user.click(document.querySelector<HTMLElement>('[data-salary-close]')!);
    await waitFor(() => expect(previews()).toHaveLength(2));
    await waitFor(() => expect(document.querySelector('[data-set-rate]')).toBeNull());
    expect(previews()).toHaveLength(2);
  });

  it('offers the lateness rules in the palette and opens them on request', async () => {
    bridge.handlers.payroll_get_settings = () => ({ currency: 'EGP', ot_multiplier_bp: 15000, late_deduction_interval_minutes: 5 });
    set_language(language);
    render(Page);
    await waitFor(() => expect(page_action_registry.get('payroll').map((action) => action.id)).toContain('payroll-lateness'));
    page_action_registry.get('payroll').find((action) => action.id === 'payroll-lateness')!.onSelect();
    await waitFor(() => expect(document.querySelector('[data-payroll-page]')?.getAttribute('data-view')).toBe('lateness'));
    await waitFor(() => expect(document.querySelector<HTMLInputElement>('[data-settings-panel="lateness"] input[name=interval]')?.value).toBe('5'));
    cleanup();
    expect(page_action_registry.get('payroll')).toEqual([]);
  });
});
