// @vitest-environment jsdom
// The pay set-up view over a fake command bridge and an in-memory employee
// list: the pay editor's start date, and the item catalogue in both text
// directions, by keyboard.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { local_date_text } from '../../lib/payroll';
import type { PayItem } from '../../lib/commands';
import type { Row } from '../../lib/statements';
import { bridge } from './fake_bridge';
import { pay_start_date } from './pay_setup';

const people = vi.hoisted(() => ({ rows: [] as Row[], first_punch: null as string | null }));

vi.mock('../../lib/transport', () => import('./fake_bridge'));
vi.mock('../../lib/statements', () => ({
  list_employees: vi.fn(async () => people.rows.map((row) => ({ ...row }))),
  first_punch_date_of_employee: vi.fn(async () => people.first_punch),
}));

install_browser_stubs();
const { dismiss_toast, toasts } = await import('../../lib/shell/toasts.svelte');
const { PayrollPageState } = await import('./page_state.svelte');
const { default: PaySetupView } = await import('./PaySetupView.svelte');

const today = local_date_text(new Date());
const employee = (fields: Row): Row => ({ uid: 1, user_id: '101', name: 'Amal', pay_mode: 'hourly', hourly_rate_cents: 0, monthly_salary_cents: 0, hire_date: null, synced_at: '', ...fields });

describe('the start date of a pay set-up', () => {
  it.each([
    ['a hire date', employee({ hire_date: ' 2024-05-02 ' }), '2024-03-01', '2024-05-02'],
    ['a hire date an earlier version stored', employee({ hire_date: '2024-5-2 00:00:00' }), '2024-03-01', '2024-05-02'],
    ['no hire date: the first punch', employee({}), '2024-03-01', '2024-03-01'],
    ['no punch: the day it was read', employee({ synced_at: '2024-01-09 08:00:00' }), null, '2024-01-09'],
    ['nothing dated', employee({ hire_date: '2/5/2024', synced_at: '' }), null, '2026-06-30'],
    ['an employee already set up', employee({ hire_date: '2024-05-02', hourly_rate_cents: 5000 }), '2024-03-01', '2026-06-30'],
    ['salaried with a zero salary', employee({ pay_mode: 'salary', hourly_rate_cents: 5000, hire_date: '2024-05-02' }), null, '2024-05-02'],
  ])('%s', (_, row, first_punch, expected) => {
    expect(pay_start_date(row, first_punch, '2026-06-30')).toBe(expected);
  });
});

let items: PayItem[] = [];
const item = (id: number, fields: Partial<PayItem>): PayItem => ({
  id,
  name: `Item ${id}`,
  kind: 'earning',
  calc_mode: 'fixed',
  amount_cents: 1000,
  rate_bp: 0,
  active: 1,
  created_at: '',
  updated_at: '',
  ...fields,
});

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  bridge.calls.length = 0;
  people.rows = [employee({ hire_date: '2024-05-02' }), employee({ uid: 2, user_id: '102', name: 'Basma', pay_mode: 'salary', monthly_salary_cents: 900000 })];
  people.first_punch = '2024-03-01';
  items = [item(3, { name: 'Transport', amount_cents: 25000 }), item(4, { name: 'Pension', kind: 'deduction', calc_mode: 'percentage', rate_bp: 1250 })];
  bridge.handlers = {
    payroll_get_settings: () => ({ currency: 'EGP', ot_multiplier_bp: 15000 }),
    payroll_list_items: () => items.map((row) => ({ ...row })),
    payroll_list_assignments: () => [
      { id: 8, user_id: 1, pay_item_id: 3, amount_cents: null, rate_bp: null, effective_from: '2025-01-01', effective_to: null, item_name: 'Transport' },
    ],
    payroll_save_item: (args) => ({ ...(args.input as object), id: 9 }),
    payroll_delete_item: () => null,
    salary_history_add: (args) => args.input,
  };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  set_language('en');
});

const sent = (name: string) => bridge.calls.filter((call) => call.name === name);

async function mount(language: 'en' | 'ar' = 'en') {
  set_language(language);
  const page = new PayrollPageState(() => 'recovery');
  render(PaySetupView, { page, currency: 'EGP' });
  await waitFor(() => expect(document.querySelector('[data-item-row="3"]')).toBeTruthy());
  return { page, user: userEvent.setup() };
}

describe('the pay editor', () => {
  it("first sets up an employee from the hire date with the initial reason; a set-up one changes from today", async () => {
    const { user } = await mount();
    expect(document.querySelector('[data-pay-row="1"] [data-pay-current]')?.textContent?.trim()).toBe(translate('payroll.pay.needs_setup'));
    await user.click(document.querySelector<HTMLElement>('[data-pay-edit="1"]')!);
    const rate = await waitFor(() => {
      const input = document.querySelector<HTMLInputElement>('[data-pay-editor] input[name=hourly]');
      expect(input).toBeTruthy();
      return input!;
    });
    rate.focus();
    await user.keyboard('55.5{Enter}');
    await waitFor(() => expect(sent('salary_history_add')).toHaveLength(1));
    expect(sent('salary_history_add')[0].args.input).toEqual({
      user_id: 1,
      pay_mode: 'hourly',
      hourly_rate_cents: 5550,
      monthly_salary_cents: 0,
      effective_from: '2024-05-02',
      reason: translate('payroll.salary_history.default_reason_initial_setup'),
    });
    await waitFor(() => expect(document.querySelector('[data-pay-editor]')).toBeNull());

    await user.click(document.querySelector<HTMLElement>('[data-pay-edit="2"]')!);
    await waitFor(() => expect(document.querySelector<HTMLInputElement>('[data-pay-editor] input[name=salary]')?.value).toBe('9000'));
    document.querySelector<HTMLInputElement>('[data-pay-editor] input[name=salary]')!.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(sent('salary_history_add')).toHaveLength(2));
    expect(sent('salary_history_add')[1].args.input).toMatchObject({
      effective_from: today,
      monthly_salary_cents: 900000,
      reason: translate('payroll.salary_history.default_reason_adjustment'),
    });
  });

  it('refuses a rate of 0 with a toast and sends nothing', async () => {
    const { user } = await mount();
    await user.click(document.querySelector<HTMLElement>('[data-pay-edit="1"]')!);
    await waitFor(() => expect(document.querySelector('[data-pay-editor] input[name=hourly]')).toBeTruthy());
    document.querySelector<HTMLInputElement>('[data-pay-editor] input[name=hourly]')!.focus();
    await user.keyboard('0{Enter}');
    await waitFor(() => expect(toasts.map((toast) => toast.message)).toContain(translate('payroll.pay.invalid_rate')));
    expect(sent('salary_history_add')).toHaveLength(0);
  });

  it('narrows the list to the employees that still need a rate', async () => {
    const { user } = await mount();
    await user.click([...document.querySelectorAll<HTMLElement>('[data-pay-employees] [role=radio]')][1]);
    expect([...document.querySelectorAll('[data-pay-row]')].map((row) => row.getAttribute('data-pay-row'))).toEqual(['1']);
  });
});

describe.each(['en', 'ar'] as const)('the pay items (%s)', (language) => {
  it('delete: the first click relabels and sends nothing, the second deletes and reloads items and assignments', async () => {
    const { user } = await mount(language);
    const button = () => document.querySelector<HTMLButtonElement>('[data-item-row="3"] [data-item-delete]')!;
    button().focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(button().getAttribute('data-item-delete')).toBe('armed'));
    expect(button().textContent?.trim()).toBe(translate('payroll.items.delete_confirm'));
    expect(sent('payroll_delete_item')).toHaveLength(0);
    const lists = sent('payroll_list_assignments').length;
    await user.keyboard('{Enter}');
    await waitFor(() => expect(sent('payroll_delete_item')).toHaveLength(1));
    expect(sent('payroll_delete_item')[0].args).toEqual({ itemId: 3 });
    await waitFor(() => expect(sent('payroll_list_assignments').length).toBe(lists + 1));
  });

  it('delete: the arming lapses after 6 s and another item takes it over', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { user } = await mount(language);
    const button = (id: number) => document.querySelector<HTMLButtonElement>(`[data-item-row="${id}"] [data-item-delete]`)!;
    await user.click(button(3));
    await user.click(button(4));
    expect(button(3).getAttribute('data-item-delete')).toBe('3');
    expect(button(4).getAttribute('data-item-delete')).toBe('armed');
    vi.advanceTimersByTime(6000);
    await waitFor(() => expect(button(4).getAttribute('data-item-delete')).toBe('4'));
    await user.click(button(4));
    expect(sent('payroll_delete_item')).toHaveLength(0);
  });

  it('a new item by keyboard: a blank name sends nothing, "abc" is 0 cents, percentage starts at 100', async () => {
    const { user } = await mount(language);
    document.querySelector<HTMLElement>('[data-item-add]')!.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(document.querySelector('[data-item-editor] input[name=name]')).toBeTruthy());
    const name = document.querySelector<HTMLInputElement>('[data-item-editor] input[name=name]')!;
    name.focus();
    await user.keyboard('   {Enter}');
    await waitFor(() => expect(toasts.map((toast) => toast.message)).toContain(translate('payroll.items.name_required')));
    expect(sent('payroll_save_item')).toHaveLength(0);

    const amount = document.querySelector<HTMLInputElement>('[data-item-editor] input[name=amount]')!;
    amount.focus();
    await user.keyboard('abc');
    name.focus();
    await user.keyboard('Bonus{Enter}');
    await waitFor(() => expect(sent('payroll_save_item')).toHaveLength(1));
    expect(sent('payroll_save_item')[0].args.input).toEqual({
      id: null,
      name: 'Bonus',
      kind: 'earning',
      calc_mode: 'fixed',
      amount_cents: 0,
      rate_bp: 0,
      active: 1,
    });
    await waitFor(() => expect(document.querySelector('[data-item-editor]')).toBeNull());
  });
});

describe('the item editor', () => {
  it('shows 100 % for a new percentage item and sends 12.5 % of an edited one as 1250', async () => {
    const { user } = await mount();
    await user.click(document.querySelector<HTMLElement>('[data-item-add]')!);
    await waitFor(() => expect(document.querySelector('[data-item-editor]')).toBeTruthy());
    await user.click(screen.getByRole('combobox', { name: translate('payroll.items.calc_label') }));
    await user.click(await screen.findByRole('option', { name: translate('payroll.items.calc.percentage') }));
    await waitFor(() => expect(document.querySelector<HTMLInputElement>('[data-item-editor] input[name=percent]')?.value).toBe('100'));
    cleanup();

    const again = await mount();
    await again.user.click(document.querySelector<HTMLElement>('[data-item-edit="4"]')!);
    await waitFor(() => expect(document.querySelector<HTMLInputElement>('[data-item-editor] input[name=percent]')?.value).toBe('12.5'));
    await again.user.click(document.querySelector<HTMLElement>('[data-item-save]')!);
    await waitFor(() => expect(sent('payroll_save_item')).toHaveLength(1));
    expect(sent('payroll_save_item')[0].args.input).toMatchObject({ id: 4, calc_mode: 'percentage', amount_cents: 0, rate_bp: 1250, kind: 'deduction' });
  });
});
