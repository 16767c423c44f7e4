import { describe, expect, it } from 'vitest';
import type { Connection, Sender, WhatsAppConfigView } from '../commands/whatsapp';
import {
  answer_counts,
  check_at_opening,
  choose_sender,
  choose_template,
  config_text,
  is_connected,
  needs_setup,
  sender_entries,
  should_check,
  take_ticket,
  template_entries,
  type DialogMoment,
} from './whatsapp_settings';

const saved: WhatsAppConfigView = {
  transport: 'cloud',
  business_account_id: '111',
  phone_number_id: '9001',
  access_token: '',
  template_name: 'payroll_statement',
  template_language: 'en_US',
  default_country: 'EG',
  api_version: 'v25.0',
  employees_consented: true,
  has_token: true,
  legacy_linked: false,
};
const snapshot = config_text(saved);

function sender(id: string, account_id = '111', verified_name = 'Nile Cafe'): Sender {
  return { id, account_id, account_name: 'Cairo', display_phone_number: `+20 ${id}`, verified_name, status: 'CONNECTED', quality_rating: 'GREEN' };
}
const connection: Connection = { sender: sender('9001'), template: { name: 'payroll_statement', language: 'en_US' } };

describe('the connected state', () => {
  const manual = { ...saved, transport: 'manual' as const };
  const unconsented = { ...saved, employees_consented: false };
  const older = config_text({ ...saved, api_version: 'v24.0' });
  // transport, check snapshot, consent and unsaved changes, one at a time
  it.each([
    ['checked, saved and consented cloud', saved, snapshot, snapshot, true],
    ['manual', manual, config_text(manual), config_text(manual), false],
    ['never checked', saved, snapshot, null, false],
    ['checked for an older saved snapshot', saved, snapshot, older, false],
    ['no consent declared', unconsented, config_text(unconsented), config_text(unconsented), false],
    ['an unsaved edit', { ...saved, default_country: 'SA' }, snapshot, snapshot, false],
    ['a typed token not yet saved', { ...saved, access_token: 'EAAG-new' }, snapshot, snapshot, false],
  ])('%s', (_what, config, own_snapshot, checked_for, connected) => {
    const check = checked_for === null ? null : { connection, snapshot: checked_for };
    expect(is_connected({ config, snapshot: own_snapshot, check })).toBe(connected);
  });
});

describe('late answers', () => {
  const open: DialogMoment = { open: true, generation: 3, saves: 0, config: saved };

  it.each([
    ['nothing changed', open, true],
    ['an edit meanwhile', { ...open, config: { ...saved, template_name: 'other' } }, false],
    ['a save meanwhile, even of the same values', { ...open, saves: 1 }, false],
    ['the dialog reopened', { ...open, generation: 4 }, false],
    ['the dialog closed', { ...open, open: false }, false],
    ['the configuration unloaded', { ...open, config: null }, false],
  ])('%s', (_what, later, counts) => {
    expect(answer_counts(take_ticket(open), later)).toBe(counts);
  });
});

describe('when to check and to open the details', () => {
  it.each([
    ['saved cloud', saved, snapshot, true],
    ['edited cloud', { ...saved, api_version: 'v24.0' }, snapshot, false],
    ['manual', { ...saved, transport: 'manual' as const }, config_text({ ...saved, transport: 'manual' }), false],
  ])('checks %s: %s', (_what, config, own_snapshot, checks) => {
    expect(should_check(config, own_snapshot)).toBe(checks);
  });

  it.each([
    ['token and account', saved, false, true],
    ['no token', { ...saved, has_token: false }, true, false],
    ['no account', { ...saved, business_account_id: '' }, true, false],
    ['manual', { ...saved, transport: 'manual' as const, has_token: false }, false, false],
  ])('at opening, %s', (_what, config, setup, check) => {
    expect(needs_setup(config)).toBe(setup);
    expect(check_at_opening(config)).toBe(check);
  });
});

describe('the sender and template lists', () => {
  it('offer the blank entry, the saved sender when not found, then every found sender', () => {
    const found = [sender('9002'), sender('9003', '222', '')];
    expect(sender_entries(saved, found, connection)).toEqual([
      { value: '', label: 'payroll.whatsapp.select_sender', translated: true },
      { value: '9001', label: '+20 9001', translated: false },
      { value: '9002', label: '+20 9002 · Nile Cafe', translated: false },
      { value: '9003', label: '+20 9003 · Cairo', translated: false },
    ]);
    expect(sender_entries(saved, [], null)[1]).toEqual({ value: '9001', label: 'payroll.whatsapp.saved_sender', translated: true });
    expect(sender_entries(saved, [sender('9001')], null).map((entry) => entry.value)).toEqual(['', '9001']);
  });

  it('keep the saved template selectable beside the found ones', () => {
    const found = [{ name: 'payroll_statement', language: 'ar' }];
    expect(template_entries(saved, found).map((entry) => [entry.value, entry.label])).toEqual([
      ['', 'payroll.whatsapp.select_template'],
      ['payroll_statement|en_US', 'payroll_statement · en_US'],
      ['payroll_statement|ar', 'payroll_statement · ar'],
    ]);
  });

  it('choosing a sender takes its account and clears the template; the blank entry clears both ids', () => {
    const found = [sender('9003', '222')];
    expect(choose_sender(saved, found, '9003')).toEqual({
      config: { ...saved, phone_number_id: '9003', business_account_id: '222', template_name: '' },
      sender: found[0],
    });
    expect(choose_sender(saved, found, '').config).toMatchObject({ phone_number_id: '', business_account_id: '', template_name: '' });
  });

  it('choosing a template sets name and language; the blank entry resets them', () => {
    const found = [{ name: 'payroll_statement', language: 'ar' }];
    expect(choose_template(saved, found, 'payroll_statement|ar')).toMatchObject({ template_name: 'payroll_statement', template_language: 'ar' });
    expect(choose_template({ ...saved, template_language: 'ar' }, found, '')).toMatchObject({ template_name: '', template_language: 'en_US' });
  });
});
