// How a saved pay line reads on a payslip. The engine stores codes and
// structured descriptions ("deduction:<reason>|<note>", "loan:<seq>/<n>|<note>");
// anything it does not recognise is a name someone typed and is shown as is.
import { isolated, translate } from '../i18n';
import { engine_sentence_text, type EngineSentence } from './engine_sentence';

const line_keys: Record<string, string> = {
  regular_hours: 'payroll.line.regular_hours',
  salary: 'payroll.line.salary',
  overtime: 'payroll.line.overtime',
  paid_leave: 'payroll.line.paid_leave',
  unpaid_leave: 'payroll.line.unpaid_leave',
  late_arrival: 'payroll.line.late_arrival',
};

const reason_keys: Record<string, string> = {
  penalty: 'payroll.ded.reason_penalty',
  damage: 'payroll.ded.reason_damage',
  advance: 'payroll.ded.reason_advance',
  other: 'payroll.ded.reason_other',
};

function with_note(text: string, note: string): string {
  return note ? `${text} — ${isolated(note)}` : text;
}

export function line_description_text(description: string): string {
  if (description.startsWith('deduction:')) {
    const [reason, ...rest] = description.slice('deduction:'.length).split('|');
    const key = Object.hasOwn(reason_keys, reason) ? reason_keys[reason] : null;
    return with_note(key ? translate(key) : reason, rest.join('|').trim());
  }
  if (description.startsWith('loan:')) {
    const [first, ...rest] = description.slice('loan:'.length).split('|');
    const instalment = /^(\d+)\/(\d+)$/.exec(first.trim());
    if (instalment) {
      const text = translate('payroll.payslip.loan_repayment', { seq: instalment[1], n: instalment[2] });
      return with_note(text, rest.join('|').trim());
    }
    return description;
  }
  if (Object.hasOwn(line_keys, description)) return translate(line_keys[description]);
  return description;
}

// The engine's other numbered bases, read byte for byte.
const blocks = String.raw`(\d+) started (\d+)-minute block\(s\) \u00d7`;
const numbered_bases: EngineSentence[] = [
  { pattern: /^(\d+) day\(s\)$/, key: 'payroll.line.basis_days', placeholders: ['days'] },
  { pattern: /^(\d+) day\(s\) @ daily rate$/, key: 'payroll.line.basis_days_daily_rate', placeholders: ['days'] },
  { pattern: /^(\d+) min @ (\d+(?:\.\d+)?)%$/, key: 'payroll.line.basis_minutes_at_rate', placeholders: ['minutes', 'pct'] },
  {
    pattern: new RegExp(`^${blocks} fixed amount$`),
    key: 'payroll.line.basis_late_blocks_fixed',
    placeholders: ['blocks', 'interval'],
  },
  {
    pattern: new RegExp(`^${blocks} (\\d+) bp of scheduled-day pay$`),
    key: 'payroll.line.basis_late_blocks_rate',
    placeholders: ['blocks', 'interval', 'bp'],
  },
  {
    pattern: new RegExp(`^${blocks} wage value$`),
    key: 'payroll.line.basis_late_blocks_wage',
    placeholders: ['blocks', 'interval'],
  },
];

export function line_basis_text(basis: string): string {
  if (basis === 'fixed') return translate('payroll.adj.fixed_basis');
  const rate = /^\s*(\d+(?:\.\d+)?)%\s+of\s+gross\s*$/.exec(basis);
  if (rate) return translate('payroll.adj.rate_basis', { pct: rate[1] });
  // The hours a line pays for, and the late arrivals a lateness line charges.
  const minutes = /^\s*(\d+)\s+min\s*$/.exec(basis);
  if (minutes) return translate('payroll.minutes_title', { minutes: minutes[1] });
  const incidents = /^\s*(\d+)\s+incident\(s\)\s*$/.exec(basis);
  if (incidents) return translate('payroll.line.late_incidents', { count: incidents[1] });
  return engine_sentence_text(basis.trim(), numbered_bases) ?? basis;
}
