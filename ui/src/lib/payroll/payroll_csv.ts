// The payroll CSV: one row per entry with minutes as whole numbers and money
// in currency units with two decimals, saved through the save dialog with a
// byte-order mark so spreadsheets read the Arabic headers as UTF-8.
import type { PayrollEntry } from '../commands';
import { build_csv, csv_cell, save_csv_file } from '../csv';
import { translate } from '../i18n';
import { show_toast } from '../shell';
import { hundredths_text } from './money';

const header_keys = [
  'payroll.csv.employee',
  'payroll.csv.days',
  'payroll.csv.regular',
  'payroll.csv.overtime',
  'payroll.csv.paid_leave',
  'payroll.csv.unpaid_leave',
  'payroll.csv.gross',
  'payroll.csv.deductions',
  'payroll.csv.net',
];

// An amount is a number, so the formula guard meant for names leaves its
// minus sign alone.
class Amount {
  constructor(readonly cents: number) {}
}

const payroll_cell = (value: unknown): string => (value instanceof Amount ? hundredths_text(value.cents) : csv_cell(value));

export function payroll_csv_text(entries: PayrollEntry[]): string {
  const rows = entries.map((entry) => [
    entry.user_name,
    entry.days_present,
    entry.minutes_regular,
    entry.minutes_overtime,
    entry.paid_leave_days,
    entry.unpaid_leave_days,
    new Amount(entry.gross_cents),
    new Amount(entry.deductions_cents),
    new Amount(entry.net_cents),
  ]);
  return build_csv(
    rows,
    header_keys.map((key) => translate(key)),
    payroll_cell,
  );
}

// Only letters, digits, "_" and "-" of the dates reach the file name.
export function payroll_csv_name(start: string, end: string): string {
  const clean = (text: string) => text.replace(/[^0-9A-Za-z_-]/g, '');
  return `payroll_${clean(start)}_${clean(end)}.csv`;
}

// The window offers no browser downloads: the text goes through the save
// dialog instead. A cancelled dialog ends quietly; answers whether a file was written.
export async function download_text_file(name: string, text: string): Promise<boolean> {
  return (await save_csv_file(name, text, { byte_order_mark: true })) !== null;
}

export async function export_payroll_csv(entries: PayrollEntry[], start: string, end: string): Promise<void> {
  if (await download_text_file(payroll_csv_name(start, end), payroll_csv_text(entries))) {
    show_toast(translate('payroll.exported'), 'success', 4000);
  }
}
