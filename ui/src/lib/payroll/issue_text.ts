// How a payroll issue reads in the interface language: the engine writes its
// issues as English sentences around a name, a date or an amount. The date
// reads as every other date on screen; a sentence the interface does not
// recognise is shown as the engine wrote it.
import { date_time_text, format_date_text, isolated, list_text } from '../i18n';
import { engine_sentence_text, type EngineSentence } from './engine_sentence';

const amount = String.raw`(-?\d+\.\d{2})`;

// The name comes first in every pattern and matches greedily, so a name that
// happens to contain the sentence's own words still leaves the tail intact.
const issue_sentences: EngineSentence[] = [
  {
    pattern: /^(.+) \((.+)\): no usable pay rate from (\d{4}-\d{2}-\d{2})$/s,
    key: 'payroll.issues.missing_rate',
    placeholders: ['name', 'user', 'date'],
  },
  {
    pattern: /^(.+) \((.+)\): punch without its pair at (\d{4}-\d{2}-\d{2} \d{2}:\d{2}(?:, \d{4}-\d{2}-\d{2} \d{2}:\d{2})*) \u2014 no hours counted for those punches$/s,
    key: 'payroll.issues.incomplete_days',
    placeholders: ['name', 'user', 'punches'],
  },
  {
    pattern: /^(.+) \((.+)\): session awaiting review on (\d{4}-\d{2}-\d{2}(?:, \d{4}-\d{2}-\d{2})*) \u2014 no hours counted until it is approved in Timesheets$/s,
    key: 'payroll.issues.awaiting_review',
    placeholders: ['name', 'user', 'dates'],
  },
  {
    pattern: /^(.+) \((.+)\): new punches on (\d{4}-\d{2}-\d{2}(?:, \d{4}-\d{2}-\d{2})*) \u2014 not counted until those days are recalculated$/s,
    key: 'payroll.issues.new_punches',
    placeholders: ['name', 'user', 'dates'],
  },
  {
    pattern: /^(.+) \((.+)\): a shift's hours or break changed for (\d{4}-\d{2}-\d{2}(?:, \d{4}-\d{2}-\d{2})*) \u2014 paid as last calculated until those days are recalculated$/s,
    key: 'payroll.issues.shift_changed',
    placeholders: ['name', 'user', 'dates'],
  },
  {
    pattern: /^(.+) \((.+)\): a punch moved or removed on (\d{4}-\d{2}-\d{2}(?:, \d{4}-\d{2}-\d{2})*) \u2014 paid as last calculated until those days are recalculated$/s,
    key: 'payroll.issues.punch_moved',
    placeholders: ['name', 'user', 'dates'],
  },
  {
    pattern: /^(.+) \((.+)\): paid from (\d{4}-\d{2}-\d{2}), before the hire date (\d{4}-\d{2}-\d{2}), by the pay record of that date \u2014 the run's days before it are not paid$/s,
    key: 'payroll.issues.paid_before_hire_date',
    placeholders: ['name', 'user', 'date', 'hire_date'],
  },
  {
    pattern: /^(.+) \((.+)\): paid from the hire date (\d{4}-\d{2}-\d{2}) \u2014 the run's days before it are not paid$/s,
    key: 'payroll.issues.paid_from_hire_date',
    placeholders: ['name', 'user', 'date'],
  },
  {
    pattern: /^(.+) \((.+)\): the hire date "(.*)" does not read as a date \u2014 paid as if none were set$/s,
    key: 'payroll.issues.unreadable_hire_date',
    placeholders: ['name', 'user', 'text'],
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

function shown(placeholder: string, value: string): string {
  if (placeholder === 'date' || placeholder === 'hire_date') return format_date_text(value);
  if (placeholder === 'dates') return list_text(value.split(', ').map(format_date_text));
  if (placeholder === 'punches') return list_text(value.split(', ').map((punch) => date_time_text(punch)));
  // Names, adjustment labels and a stored hire date are typed text.
  return placeholder === 'name' || placeholder === 'label' || placeholder === 'text' ? isolated(value) : value;
}

export function issue_text(message: string): string {
  return engine_sentence_text(message, issue_sentences, shown) ?? message;
}
