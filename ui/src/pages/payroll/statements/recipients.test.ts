// Which recipients a search keeps, which statements can be shared, and the
// tone of each status.
import { describe, expect, it } from 'vitest';
import type { Recipient, RecipientStatus } from '../../../lib/commands';
import { set_language, translate } from '../../../lib/i18n';
import { recipient as statement_of } from './test_fixtures';
import { can_share, filter_recipients, fold_arabic_digits, recipient_counts, status_text_key, status_tone } from './recipients';

function recipient(user_id: number, name: string, phone: string, status: RecipientStatus = 'ready', delivery_id: string | null = `d${user_id}`): Recipient {
  return { ...statement_of(user_id, name, phone, status), delivery_id };
}

const staff = [
  recipient(1, 'Amal Hassan', '+201001234567'),
  recipient(2, 'Brian Cole', '+447700900123'),
  recipient(3, 'ﻣﺤﻤﺪ علي', '', 'missing_phone'),
  recipient(4, 'Ｄalia', '0100 555 1212', 'invalid_phone'),
  recipient(5, 'Essam', '+20 122 000 0001', 'missing_calculation', null),
];
const found = (query: string) => filter_recipients(staff, query).map((one) => one.user_id);

describe('fold_arabic_digits', () => {
  it('turns both Arabic digit sets into ASCII digits and leaves the rest', () => {
    expect(fold_arabic_digits('٠١٢٣٤٥٦٧٨٩ ۰۱۲۳۴۵۶۷۸۹ +20 م')).toBe('0123456789 0123456789 +20 م');
  });
});

describe('filter_recipients', () => {
  it.each([
    ['an empty or blank query keeps everyone', '  ', [1, 2, 3, 4, 5]],
    ['Arabic-Indic digits find the international number', '٠١٠٠', [1, 4]],
    ['Extended Arabic-Indic digits too', '۰۱۰۰', [1, 4]],
    ['one leading zero is dropped from a local number', '07700', [2]],
    ['spaces, hyphens and parentheses in a number are ignored', '(0100) 123-45', [1]],
    ['a plus sign starts a number', '+20 122', [5]],
    ['names compare case-insensitively', 'AMAL', [1]],
    ['names compare in NFKC: presentation forms find plain letters', 'محمد', [3]],
    ['and full-width letters find plain ones', 'dalia', [4]],
    ['a query with letters never searches numbers', '100 a', []],
  ])('%s', (_what, query, expected) => {
    expect(found(query)).toEqual(expected);
  });

  it('keeps the batch order and never changes the list it was given', () => {
    const copy = [...staff];
    expect(found('e')).toEqual([2, 5]);
    expect(staff).toEqual(copy);
  });
});

describe('sharing and counts', () => {
  it.each<[RecipientStatus, string | null, boolean]>([
    ['ready', 'd', true],
    ['submitted', 'd', true],
    ['consent_required', 'd', true],
    ['uncertain', 'd', true],
    ['missing_phone', 'd', false],
    ['invalid_phone', 'd', false],
    ['duplicate_phone', 'd', false],
    ['changed_recipient', 'd', false],
    ['missing_calculation', null, false],
  ])('%s with a statement %s shares: %s', (status, delivery_id, expected) => {
    expect(can_share(recipient(9, 'X', '+201001234567', status, delivery_id))).toBe(expected);
  });

  it('counts the prepared statements and those that can be shared', () => {
    expect(recipient_counts(staff)).toEqual({ statements: 4, shareable: 2 });
    expect(recipient_counts([])).toEqual({ statements: 0, shareable: 0 });
  });

  it.each<[RecipientStatus, string]>([
    ['ready', 'success-soft'],
    ['submitted', 'success-soft'],
    ['sending', 'info-soft'],
    ['failed', 'warning-soft'],
    ['uncertain', 'warning-soft'],
    ['missing_phone', 'warning-soft'],
  ])('a %s badge is %s', (status, tone) => {
    expect(status_tone(status)).toBe(tone);
  });
});

it.each(['en', 'ar'])('names every status in %s', (language) => {
  const statuses: RecipientStatus[] = [
    'ready', 'missing_phone', 'invalid_phone', 'duplicate_phone', 'missing_calculation', 'consent_required',
    'sending', 'submitted', 'failed', 'uncertain', 'changed_recipient',
  ];
  set_language(language);
  const texts = statuses.map((status) => translate(status_text_key(status)));
  set_language('en');
  expect(texts.filter((text) => text.startsWith('payroll.'))).toEqual([]);
  expect(new Set(texts).size).toBe(statuses.length);
});
