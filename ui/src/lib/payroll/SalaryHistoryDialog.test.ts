// @vitest-environment jsdom
// The salary history dialog over a fake command bridge, in both text
// directions.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../components/testing';
import { isolated, set_language, translate } from '../i18n';
import { dismiss_toast, toasts } from '../shell/toasts.svelte';
import type { SalaryHistoryEntry } from '../commands';

const bridge = vi.hoisted(() => ({
  calls: [] as Array<{ name: string; args: Record<string, unknown> }>,
  records: [] as SalaryHistoryEntry[],
  // Employees whose records answer only when the test lets them.
  held: new Map<number, Promise<SalaryHistoryEntry[]>>(),
}));

vi.mock('../transport', () => ({
  invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    bridge.calls.push({ name, args });
    if (name === 'salary_history_get') {
      const held = bridge.held.get(Number(args.userId));
      if (held) return held;
      return bridge.records.filter((record) => record.user_id === Number(args.userId)).map((record) => ({ ...record }));
    }
    if (name === 'salary_history_add') {
      const input = args.input as SalaryHistoryEntry;
      const stored = { ...input, id: bridge.records.length + 1, created_at: '' };
      bridge.records = [...bridge.records.filter((record) => record.effective_from !== input.effective_from), stored];
      return stored;
    }
    throw `no fake for ${name}`;
  }),
}));

install_browser_stubs();
const { default: SalaryHistoryDialog } = await import('./SalaryHistoryDialog.svelte');

const record = (id: number, fields: Partial<SalaryHistoryEntry>): SalaryHistoryEntry => ({
  id,
  user_id: 7,
  pay_mode: 'hourly',
  hourly_rate_cents: 0,
  monthly_salary_cents: 0,
  effective_from: '2025-01-01',
  reason: '',
  created_at: '',
  ...fields,
});

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  bridge.calls = [];
  bridge.records = [];
  bridge.held.clear();
});
afterEach(() => {
  cleanup();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  set_language('en');
});

const adds = () => bridge.calls.filter((call) => call.name === 'salary_history_add');
const amount = () => document.querySelector<HTMLInputElement>('[data-salary-form] input[name=amount]')!;

async function open_form(language: 'en' | 'ar') {
  set_language(language);
  const user = userEvent.setup();
  render(SalaryHistoryDialog, { open: true, uid: 7, name: 'Mona', currency: 'EGP', onclose: vi.fn() });
  await waitFor(() => expect(document.querySelector('[data-add-revision]')).toBeTruthy());
  await user.click(document.querySelector<HTMLElement>('[data-add-revision]')!);
  await waitFor(() => expect(document.activeElement).toBe(amount()));
  return user;
}

describe.each(['en', 'ar'] as const)('the salary history dialog (%s)', (language) => {
  it("shows the employee opened last when the one closed before answers after", async () => {
    set_language(language);
    bridge.records = [record(1, { user_id: 7, monthly_salary_cents: 900000, pay_mode: 'salary' }), record(2, { user_id: 8, hourly_rate_cents: 4000 })];
    let answer_first: () => void = () => {};
    bridge.held.set(7, new Promise((resolve) => (answer_first = () => resolve([bridge.records[0]]))));
    const { rerender } = render(SalaryHistoryDialog, { open: true, uid: 7, name: 'Mona', currency: 'EGP', onclose: vi.fn() });
    await rerender({ open: false });
    await rerender({ open: true, uid: 8, name: 'Basma' });
    await waitFor(() => expect(document.querySelector('[data-salary-amount]')?.textContent).toBe('EGP\u00a040.00'));
    answer_first();
    // One turn of the event loop lets the late answer land.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([...document.querySelectorAll('[data-salary-amount]')].map((amount) => amount.textContent)).toEqual(['EGP\u00a040.00']);
  });

  it('opens an employee without records on an empty list and an hourly form with no amount', async () => {
    await open_form(language);
    expect(document.querySelector('[data-salary-empty]')?.textContent).toBe(translate('payroll.salary_history.empty'));
    expect(amount().value).toBe('');
    expect(document.querySelector('[data-salary-form]')?.textContent).toContain(translate('payroll.salary_history.hourly_rate'));
    expect(document.documentElement.dir).toBe(language === 'ar' ? 'rtl' : 'ltr');
  });

  it.each(['0', '-5'])('refuses %s with the invalid-rate line and sends nothing', async (typed) => {
    const user = await open_form(language);
    await user.keyboard(`${typed}{Enter}`);
    await waitFor(() => expect(document.querySelector('[data-salary-error]')?.textContent).toBe(translate('payroll.salary_history.error_invalid_rate')));
    expect(adds()).toHaveLength(0);
  });

  it('sends 1500.5 a month as 150050 cents with the default reason, then lists the record', async () => {
    const user = await open_form(language);
    await user.click(document.querySelectorAll<HTMLElement>('[data-salary-form] [role=radio]')[1]);
    amount().focus();
    await user.keyboard('1500.5{Enter}');
    await waitFor(() => expect(adds()).toHaveLength(1));
    const sent = adds()[0].args.input as Record<string, unknown>;
    expect(sent).toMatchObject({
      user_id: 7,
      pay_mode: 'salary',
      hourly_rate_cents: 0,
      monthly_salary_cents: 150050,
      reason: translate('payroll.salary_history.default_reason_adjustment'),
    });
    expect(sent.effective_from).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    await waitFor(() => expect(document.querySelectorAll('[data-salary-record]')).toHaveLength(1));
    expect(document.querySelector('[data-salary-amount]')?.textContent).toBe('EGP\u00a01,500.50');
    expect(document.querySelector('[data-salary-form]')).toBeNull();
    expect(toasts.map((toast) => toast.message)).toContain(translate('payroll.salary_history.toast_saved_desc', { name: isolated('Mona') }));
  });
});

describe('the salary history form', () => {
  it("starts from the newest record's mode and rate", async () => {
    bridge.records = [
      record(1, { hourly_rate_cents: 4000, effective_from: '2024-01-01' }),
      record(2, { pay_mode: 'salary', monthly_salary_cents: 825050, effective_from: '2025-03-01', reason: 'Raise' }),
    ];
    await open_form('en');
    expect(amount().value).toBe('8250.5');
    expect(document.querySelector('[data-salary-form] [role=radio][aria-checked=true]')?.textContent?.trim()).toBe('Monthly Salary');
    expect([...document.querySelectorAll('[data-salary-record]')].map((row) => row.getAttribute('data-salary-record'))).toEqual(['2024-01-01', '2025-03-01']);
    expect(document.querySelector('[data-salary-record="2025-03-01"]')?.textContent).toContain('Raise');
  });
});
