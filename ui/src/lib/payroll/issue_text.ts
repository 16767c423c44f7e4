// How a payroll issue reads in the interface language. The engine writes its
// issues as English sentences around a name, a date or an amount; each known
// sentence is read back into those values and told again from the
// dictionary, its date as every other date on screen. A sentence it does not
// recognise is shown as the engine wrote it.
import { format_date_text, translate } from '../i18n';

const amount = String.raw`(-?\d+\.\d{2})`;

// The name comes first in every pattern and matches greedily, so a name that
// happens to contain the sentence's own words still leaves the tail intact.
const issue_sentences: { pattern: RegExp; key: string; placeholders: string[] }[] = [
  {
    pattern: /^(.+) \((.+)\): no usable pay rate from (\d{4}-\d{2}-\d{2})$/s,
    key: 'payroll.issues.missing_rate',
    placeholders: ['name', 'user', 'date'],
  },
  {
    pattern: /^Automatic lateness deduction for (.+) was limited by available net pay$/s,
    key: 'payroll.issues.lateness_limited',
    placeholders: ['name'],
  },
  {
    pattern: new RegExp(
      `^Standalone deduction for (.+) exceeds their available pay by ${amount} \u2014 the remainder stays pending for a later payroll$`,
      's',
    ),
    key: 'payroll.issues.deduction_limited',
    placeholders: ['name', 'amount'],
  },
  {
    pattern: new RegExp(
      `^Loan repayment for (.+) exceeds their available pay or the maximum-loan-deduction policy \\((\\d+)% of net\\) by ${amount} \u2014 the remainder stays due for a later payroll$`,
      's',
    ),
    key: 'payroll.issues.loan_limited',
    placeholders: ['name', 'pct', 'amount'],
  },
  {
    pattern: new RegExp(`^Deductions for (.+) exceed their gross pay by ${amount} \u2014 reduce the deduction or pay it in parts$`, 's'),
    key: 'payroll.issues.negative_net',
    placeholders: ['name', 'amount'],
  },
  {
    pattern: /^Adjustment '(.+)': user not included in this run$/s,
    key: 'payroll.issues.not_in_run',
    placeholders: ['label'],
  },
];

export function issue_text(message: string): string {
  for (const { pattern, key, placeholders } of issue_sentences) {
    const values = pattern.exec(message);
    if (values) {
      const shown = placeholders.map((name, i) => [name, name === 'date' ? format_date_text(values[i + 1]) : values[i + 1]]);
      return translate(key, Object.fromEntries(shown));
    }
  }
  return message;
}
