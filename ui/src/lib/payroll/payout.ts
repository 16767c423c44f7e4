// What a finalized period has paid out and what is still owed. Paid totals
// are never stored; they follow from each entry's receipts at every load.
import type { PayrollEntry } from '../commands/payroll';
import { translate } from '../i18n';

type Owed = Pick<PayrollEntry, 'net_cents' | 'paid_cents' | 'payment_status'>;

export type PayoutProgress = {
  disbursed_cents: number;
  remaining_cents: number;
  percent: number;
  paid_count: number;
  total_count: number;
};

export function payout_progress(period_net_cents: number, entries: readonly Owed[]): PayoutProgress {
  const disbursed = entries.reduce((sum, entry) => sum + entry.paid_cents, 0);
  return {
    disbursed_cents: disbursed,
    remaining_cents: Math.max(0, period_net_cents - disbursed),
    percent: period_net_cents > 0 ? Math.min(100, Math.round((disbursed / period_net_cents) * 100)) : 0,
    paid_count: entries.filter((entry) => entry.payment_status === 'paid').length,
    total_count: entries.length,
  };
}

// The entries "Pay remaining" settles: not marked paid and still owed money.
export function open_entries<T extends Owed>(entries: readonly T[]): T[] {
  return entries.filter((entry) => entry.payment_status !== 'paid' && entry.net_cents > entry.paid_cents);
}

export function open_amount_cents(entries: readonly Owed[]): number {
  return open_entries(entries).reduce((sum, entry) => sum + entry.net_cents - entry.paid_cents, 0);
}

// The ways a payment can be made, as stored, with their names on screen. A
// method stored by another version is shown as stored.
const payment_method_keys: Record<string, string> = {
  bank_transfer: 'payroll.payment.method_bank',
  cash: 'payroll.payment.method_cash',
  cheque: 'payroll.payment.method_check',
};

export const payment_methods = Object.keys(payment_method_keys);

export function payment_method_text(method: string): string {
  return Object.hasOwn(payment_method_keys, method) ? translate(payment_method_keys[method]) : method;
}
