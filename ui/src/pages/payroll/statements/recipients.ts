// The statements tab's rules about recipients: which rows a search keeps,
// which statements can be shared or sent, and the tone of a status badge.
import type { Recipient, RecipientStatus } from '../../../lib/commands';
import type { BadgeVariant } from '../../../lib/components/badge/badge_variants';

// Arabic-Indic (U+0660–U+0669) and Extended Arabic-Indic (U+06F0–U+06F9)
// digits as ASCII digits, so a number typed on an Arabic keyboard matches.
export function fold_arabic_digits(text: string): string {
  return text.replace(/[\u0660-\u0669\u06f0-\u06f9]/g, (digit) => {
    const code = digit.charCodeAt(0);
    return String(code - (code >= 0x06f0 ? 0x06f0 : 0x0660));
  });
}

const phone_like = /^[+\d\s()-]+$/;

// A query made only of phone characters also searches the numbers, by its
// digits with one leading zero dropped: "0100…" typed locally finds the
// stored "+20100…".
export function filter_recipients(recipients: readonly Recipient[], query: string): Recipient[] {
  const wanted = fold_arabic_digits(query.normalize('NFKC')).trim().toLowerCase();
  if (wanted === '') return [...recipients];
  const number = phone_like.test(wanted) ? wanted.replace(/\D/g, '').replace(/^0/, '') : null;
  return recipients.filter((recipient) => {
    if (recipient.name.normalize('NFKC').toLowerCase().includes(wanted)) return true;
    if (number === null) return false;
    return fold_arabic_digits(recipient.phone).replace(/\D/g, '').includes(number);
  });
}

const unshareable = new Set<RecipientStatus>(['missing_phone', 'invalid_phone', 'duplicate_phone', 'changed_recipient']);

export function has_statement(recipient: Recipient): boolean {
  return recipient.delivery_id !== null;
}

// A statement goes to a chat only when its number is the employee's alone.
export function can_share(recipient: Recipient): boolean {
  return has_statement(recipient) && !unshareable.has(recipient.status);
}

// Permission is asked only where a statement could go to the number.
const without_permission = new Set<RecipientStatus>([...unshareable, 'missing_calculation']);

export function asks_permission(recipient: Recipient): boolean {
  return !without_permission.has(recipient.status);
}

// What a send sends: ready or failed statements whose employee agreed.
export function sendable_count(recipients: readonly Recipient[]): number {
  return recipients.filter((recipient) => (recipient.status === 'ready' || recipient.status === 'failed') && recipient.consented).length;
}

export function status_text_key(status: RecipientStatus): string {
  return 'payroll.whatsapp.status.' + status;
}

export function status_tone(status: RecipientStatus): BadgeVariant {
  if (status === 'submitted' || status === 'ready') return 'success-soft';
  if (status === 'sending') return 'info-soft';
  return 'warning-soft';
}

export type RecipientCounts = { statements: number; shareable: number };

export function recipient_counts(recipients: readonly Recipient[]): RecipientCounts {
  return {
    statements: recipients.filter(has_statement).length,
    shareable: recipients.filter(can_share).length,
  };
}
