// The payroll CSV: one row per entry with minutes and cents as plain
// integers, saved through the save dialog without a byte-order mark.
import type { PayrollEntry } from '../commands';
import { build_csv, csv_cell, save_csv_file } from '../csv';
import { translate } from '../i18n';
import { show_toast } from '../shell';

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

export function payroll_csv_text(entries: PayrollEntry[]): string {
  const rows = entries.map((entry) => [
    entry.user_name,
    entry.days_present,
    entry.minutes_regular,
    entry.minutes_overtime,
    entry.paid_leave_days,
    entry.unpaid_leave_days,
    entry.gross_cents,
    entry.deductions_cents,
    entry.net_cents,
  ]);
  return build_csv(
    rows,
    header_keys.map((key) => translate(key)),
    csv_cell,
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
  return (await save_csv_file(name, text)) !== null;
}

export async function export_payroll_csv(entries: PayrollEntry[], start: string, end: string): Promise<void> {
  if (await download_text_file(payroll_csv_name(start, end), payroll_csv_text(entries))) {
    show_toast(translate('payroll.exported'), 'success', 4000);
  }
}
