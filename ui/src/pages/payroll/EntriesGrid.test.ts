// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { PayrollEntry, PaymentStatus } from '../../lib/commands';
import { element_holding, install_browser_stubs, laid_out_direction } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';
import { format_money } from '../../lib/payroll';
import { grid_key, selected_entries, shown_entries, toggle_shown } from './entries_grid';

install_browser_stubs();
const { default: EntriesGrid } = await import('./EntriesGrid.svelte');

function entry(id: number, user_name: string, payment_status: PaymentStatus, changes: Partial<PayrollEntry> = {}): PayrollEntry {
  return {
    id,
    period_id: 1,
    user_id: 100 + id,
    user_name,
    days_present: 20,
    paid_leave_days: 0,
    unpaid_leave_days: 0,
    minutes_regular: 135,
    minutes_overtime: 0,
    gross_cents: 500000,
    deductions_cents: 0,
    net_cents: 500000,
    lines: [],
    paid_cents: 0,
    payment_status,
    payments: [],
    late_deductions: [],
    ...changes,
  };
}

const entries = [
  entry(1, 'Amal', 'paid'),
  entry(2, 'Basma', 'unpaid', { deductions_cents: 2500, minutes_overtime: 125, paid_leave_days: 2 }),
  entry(3, 'Carim', 'partial'),
  entry(4, 'Dalia', 'unpaid'),
];

afterEach(() => {
  cleanup();
  set_language('en');
});

const rows = () => [...document.querySelectorAll<HTMLElement>('[data-entry-index]')];
const names = () => rows().map((row) => row.querySelector('[role="gridcell"] .truncate')?.textContent?.trim());

describe('entries grid rules', () => {
  it('shows every entry of a draft whatever the filter, and filters a finalized period', () => {
    expect(shown_entries(entries, 'unpaid', false)).toBe(entries);
    expect(shown_entries(entries, 'unpaid', true).map((one) => one.id)).toEqual([2, 4]);
  });

  it('header box: the shown entries, or nothing when all of them are selected', () => {
    const unpaid = shown_entries(entries, 'unpaid', true);
    expect([...toggle_shown(new Set([1]), unpaid)]).toEqual([2, 4]);
    expect([...toggle_shown(new Set([1, 2, 4]), unpaid)]).toEqual([]);
    expect(selected_entries(entries, new Set([4, 1])).map((one) => one.id)).toEqual([1, 4]);
  });

  it.each([
    ['ArrowDown', null, { focus: 0 }],
    ['ArrowDown', 1, { focus: 2 }],
    ['ArrowDown', 3, { focus: 3 }],
    ['ArrowUp', null, { focus: 0 }],
    ['ArrowUp', 0, { focus: 0 }],
    ['Home', 2, { focus: 0 }],
    ['End', null, { focus: 3 }],
    ['Enter', null, null],
    [' ', 2, 'open'],
    ['Tab', 1, null],
  ] as const)('%s from %s', (key, focused, outcome) => {
    expect(grid_key(key, focused, 4)).toEqual(outcome);
  });
});

describe.each(['en', 'ar'] as const)('entries grid (%s)', (language) => {
  it('draft mode has no boxes, chips, states or pay buttons', () => {
    set_language(language);
    render(EntriesGrid, { entries, currency: 'EGP' });
    expect(names()).toEqual(['Amal', 'Basma', 'Carim', 'Dalia']);
    expect(screen.queryAllByRole('checkbox')).toHaveLength(0);
    expect(document.querySelector('[data-filter-chip]')).toBeNull();
    expect(document.querySelector('[data-payment-status]')).toBeNull();
    expect(document.querySelector('[data-pay-entry]')).toBeNull();
    const basma = within(rows()[1]).getAllByRole('gridcell');
    expect(basma[2].textContent?.trim()).toBe(language === 'en' ? '2h 15m' : '2 س 15 د');
    expect(basma[2].getAttribute('title')).toBe(language === 'en' ? '135 min' : '135 د');
    expect(basma[3].textContent?.trim()).toBe(language === 'en' ? '2h 05m' : '2 س 05 د');
    expect(within(rows()[0]).getAllByRole('gridcell')[3].textContent?.trim()).toBe('—');
    expect(basma[7].textContent?.trim()).toBe(`−${format_money(2500, 'EGP')}`);
    expect(basma[8].textContent?.trim()).toBe(format_money(500000, 'EGP'));
  });

  // Each duration is laid out in its own words' direction, as the Timesheets
  // show theirs: hours first, under their own unit, in either language.
  it('lays each duration out in the direction of its words', () => {
    set_language(language);
    render(EntriesGrid, { entries, currency: 'EGP' });
    const basma = within(rows()[1]).getAllByRole('gridcell');
    for (const [cell, text] of [
      [basma[2], language === 'en' ? '2h 15m' : '2 س 15 د'],
      [basma[3], language === 'en' ? '2h 05m' : '2 س 05 د'],
    ] as const) {
      expect(laid_out_direction(element_holding(cell, text)!)).toBe(language === 'en' ? 'ltr' : 'rtl');
    }
  });

  it('finalized mode: chips with counts filter the rows; states and pay buttons', async () => {
    set_language(language);
    const user = userEvent.setup();
    const onpay = vi.fn();
    render(EntriesGrid, { entries, currency: 'EGP', finalized: true, onpay });
    const chips = [...document.querySelectorAll<HTMLElement>('[data-filter-chip]')];
    expect(chips.map((chip) => chip.textContent?.replace(/\D+/g, ''))).toEqual(['4', '2', '1', '1']);
    await user.click(chips[1]);
    expect(names()).toEqual(['Basma', 'Dalia']);
    expect(rows()[0].querySelector('[data-payment-status]')?.getAttribute('data-payment-status')).toBe('unpaid');
    await user.click(within(rows()[0]).getByRole('button'));
    expect(onpay).toHaveBeenCalledWith(entries[1]);
  });

  it('the header box selects the shown entries or clears; the bulk callback gets the selection whatever the filter', async () => {
    set_language(language);
    const user = userEvent.setup();
    const onbulkpay = vi.fn();
    const onopen = vi.fn();
    render(EntriesGrid, { entries, currency: 'EGP', finalized: true, onbulkpay, onopen });
    const bulk = document.querySelector<HTMLButtonElement>('[data-bulk-pay]')!;
    expect(bulk.disabled).toBe(true);
    await user.click(within(rows()[0]).getByRole('checkbox'));
    expect(onopen).not.toHaveBeenCalled();
    await user.click(document.querySelector<HTMLElement>('[data-filter-chip="unpaid"]')!);
    const header = screen.getAllByRole('checkbox')[0];
    await user.click(header);
    expect(rows().map((row) => row.getAttribute('aria-selected'))).toEqual(['true', 'true']);
    await user.click(bulk);
    expect(onbulkpay.mock.calls[0][0].map((one: PayrollEntry) => one.id)).toEqual([2, 4]);
    await user.click(header);
    expect(rows().map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'false']);
    expect(bulk.disabled).toBe(true);
    // Amal (paid, not shown now) and Basma: the bulk action gets both.
    await user.click(within(rows()[0]).getByRole('checkbox'));
    await user.click(document.querySelector<HTMLElement>('[data-filter-chip="all"]')!);
    await user.click(within(rows()[0]).getByRole('checkbox'));
    await user.click(bulk);
    expect(onbulkpay.mock.calls[1][0].map((one: PayrollEntry) => one.id)).toEqual([1, 2]);
    expect(document.querySelector('[data-selected-count]')?.textContent).toContain('2');
  });

  it('moves the focused row by keyboard and opens it with Enter or Space', async () => {
    set_language(language);
    const user = userEvent.setup();
    const onopen = vi.fn();
    render(EntriesGrid, { entries, currency: 'EGP', onopen });
    const table = screen.getByRole('grid');
    table.focus();
    await user.keyboard('{Enter}');
    expect(onopen).not.toHaveBeenCalled();
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(rows()[0]);
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(document.activeElement).toBe(rows()[2]);
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(rows()[1]);
    await user.keyboard('{End}');
    expect(document.activeElement).toBe(rows()[3]);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(rows()[3]);
    await user.keyboard('{Enter}');
    expect(onopen).toHaveBeenLastCalledWith(entries[3]);
    await user.keyboard('{Home}');
    await user.keyboard(' ');
    expect(onopen).toHaveBeenLastCalledWith(entries[0]);
    expect(onopen).toHaveBeenCalledTimes(2);
    await user.click(within(rows()[2]).getAllByRole('gridcell')[1]);
    expect(onopen).toHaveBeenLastCalledWith(entries[2]);
  });

  it('forgets the focused row when the rows change', async () => {
    set_language(language);
    const user = userEvent.setup();
    const onopen = vi.fn();
    const view = render(EntriesGrid, { entries, currency: 'EGP', onopen });
    screen.getByRole('grid').focus();
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(rows()[1].getAttribute('data-focused')).toBe('true');
    await view.rerender({ entries: entries.slice(1), currency: 'EGP', onopen });
    expect(document.querySelector('[data-focused]')).toBeNull();
    screen.getByRole('grid').focus();
    await user.keyboard('{Enter}');
    expect(onopen).not.toHaveBeenCalled();
    await user.keyboard('{ArrowDown}{Enter}');
    expect(onopen).toHaveBeenCalledWith(entries[1]);
  });
});
