// @vitest-environment jsdom
// The new-loan dialog on a fake command bridge, in both text directions: the
// previews while typing, the refusals of Submit, the input sent, a failure
// kept inline and the fields reset on every opening.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { install_browser_stubs } from '../components/testing';
import { set_language, translate } from '../i18n';
import { toasts } from '../shell';
import { format_money } from './money';

vi.mock('../transport', () => import('../../pages/payroll/fake_bridge'));
const { bridge } = await import('../../pages/payroll/fake_bridge');

install_browser_stubs();
const { default: LoanCreateDialog } = await import('./LoanCreateDialog.svelte');

const employees = new Map([
  [7, 'Mona Adel'],
  [9, 'Karim Said'],
]);

beforeEach(() => {
  bridge.calls.length = 0;
  bridge.handlers = { loan_create: (args) => ({ id: 1, status: 'active', ...(args.input as object) }) };
});
afterEach(() => {
  cleanup();
  set_language('en');
});

function open(props: Record<string, unknown> = {}) {
  const handlers = { onsaved: vi.fn(), onclose: vi.fn() };
  const view = render(LoanCreateDialog, { open: true, employees, currency: 'EGP', ...handlers, ...props });
  return { ...handlers, view };
}

const egp = (cents: number) => format_money(cents, 'EGP');
const field = (name: string) => document.querySelector<HTMLInputElement>(`[name="${name}"]`)!;
const submit = () => document.querySelector<HTMLButtonElement>('[data-loan-create-submit]')!;
const error = () => document.querySelector('[data-loan-create-error]')?.textContent ?? null;
const schedule = () =>
  [...document.querySelectorAll('[data-loan-schedule-row]')].map((row) =>
    [...row.querySelectorAll('td')].map((cell) => cell.textContent?.trim()),
  );

async function fill(user: ReturnType<typeof userEvent.setup>, values: Partial<Record<'amount' | 'rate' | 'count' | 'note', string>>) {
  for (const [name, value] of Object.entries(values)) {
    await user.clear(field(`loan-${name}`));
    if (value !== '') await user.type(field(`loan-${name}`), value);
  }
}

async function pick_start(user: ReturnType<typeof userEvent.setup>, digits: string) {
  const group = screen.getByRole('group', { name: translate('payroll.loans.create.start') });
  await user.click(within(group).getAllByRole('spinbutton')[0]);
  await user.keyboard(digits);
}

async function choose_employee(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(screen.getByRole('combobox', { name: translate('payroll.col.employee') }));
  await user.click(await screen.findByRole('option', { name }));
}

describe.each(['en', 'ar'] as const)('new-loan dialog (%s)', (language) => {
  it('previews the total and a month-clamped schedule, and sends what it previewed', async () => {
    set_language(language);
    const user = userEvent.setup();
    const { onsaved, onclose } = open();
    await choose_employee(user, 'Karim Said');
    await fill(user, { amount: '1000.00', count: '3' });
    expect(document.querySelector('[data-loan-total]')?.textContent).toContain('1,000.00');
    expect(document.querySelector('[data-loan-schedule]')).toBeNull();
    await pick_start(user, '31012025');
    expect(schedule()).toEqual([
      ['1', '31/01/2025', egp(33333)],
      ['2', '28/02/2025', egp(33333)],
      ['3', '31/03/2025', egp(33334)],
    ]);
    await fill(user, { rate: '150' });
    expect(document.querySelector('[data-loan-total]')?.textContent).toContain('2,000.00');
    expect(schedule().map((row) => row[2])).toEqual([egp(66666), egp(66666), egp(66668)]);
    await user.click(submit());
    await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
    expect(bridge.calls).toEqual([
      {
        name: 'loan_create',
        args: { input: { user_id: 9, principal_cents: 100000, interest_bp: 10000, note: '', installments_count: 3, repayment_start: '2025-01-31' } },
      },
    ]);
    expect(onsaved).toHaveBeenCalledOnce();
    expect(toasts.at(-1)?.message).toBe(translate('payroll.loans.create.created'));
  });

  it('refuses in order and sends nothing: no employee, no amount, a count out of range', async () => {
    set_language(language);
    const user = userEvent.setup();
    open();
    await fill(user, { amount: '500', count: '0' });
    await user.click(submit());
    expect(error()).toBe(translate('payroll.loans.create.employee_required'));
    await choose_employee(user, 'Mona Adel');
    await fill(user, { amount: '' });
    await user.click(submit());
    expect(error()).toBe(translate('payroll.ded.amount_required'));
    for (const count of ['0', '121']) {
      await fill(user, { amount: '500', count });
      await user.click(submit());
      expect(error()).toBe(translate('payroll.loans.create.count_invalid'));
    }
    expect(bridge.calls).toHaveLength(0);
  });
});

it('records an open balance for the preselected employee when count and date are empty', async () => {
  const user = userEvent.setup();
  const { onclose } = open({ employee: 7 });
  await fill(user, { amount: '250.5', rate: '12.5', note: '  advance ' });
  await user.click(submit());
  await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
  expect(bridge.calls[0].args.input).toEqual({ user_id: 7, principal_cents: 25050, interest_bp: 1250, note: 'advance' });
});

it('counts 6.5 instalments as 6', async () => {
  const user = userEvent.setup();
  open({ employee: 7 });
  await fill(user, { amount: '600', count: '6.5' });
  await pick_start(user, '15032026');
  expect(schedule()).toHaveLength(6);
  await user.click(submit());
  await waitFor(() => expect(bridge.calls).toHaveLength(1));
  expect(bridge.calls[0].args.input).toMatchObject({ installments_count: 6, repayment_start: '2026-03-15' });
});

it('shows a refusal as its recovery text inline and keeps the fields; a reopening starts empty', async () => {
  bridge.handlers.loan_create = () => {
    throw 'Invalid date: 2025-13-01';
  };
  const user = userEvent.setup();
  const { onclose, view } = open({ employee: 7 });
  await fill(user, { amount: '100' });
  await user.click(submit());
  await waitFor(() => expect(error()).toBe(translate('payroll.recovery.dates')));
  expect(onclose).not.toHaveBeenCalled();
  expect(field('loan-amount').value).toBe('100');
  await view.rerender({ open: false });
  await view.rerender({ open: true, employee: null });
  await waitFor(() => expect(field('loan-amount').value).toBe(''));
  expect(field('loan-rate').value).toBe('0');
  expect(error()).toBeNull();
  expect(screen.getByRole('combobox', { name: translate('payroll.col.employee') }).textContent).toContain(translate('common.select'));
});

it('sends one loan however often Submit is pressed while it runs', async () => {
  let answer: (value: unknown) => void = () => undefined;
  bridge.handlers.loan_create = () => new Promise((resolve) => (answer = resolve));
  const user = userEvent.setup();
  const { onclose } = open({ employee: 7 });
  await fill(user, { amount: '100' });
  await user.click(submit());
  expect(submit().disabled).toBe(true);
  submit().form!.requestSubmit();
  answer({ id: 2, status: 'active' });
  await waitFor(() => expect(onclose).toHaveBeenCalledOnce());
  expect(bridge.calls).toHaveLength(1);
});
