// @vitest-environment jsdom
// The delivery controls of the statements list on a fake command bridge, in
// both text directions: which rows ask for permission, a box that shows only
// what the backend recorded, the review buttons and the hint of an uncertain
// send, the share button's name, and Send with its count.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { Batch, Recipient } from '../../../lib/commands';
import { install_browser_stubs } from '../../../lib/components/testing';
import { set_language, translate } from '../../../lib/i18n';
import { cloud_config, manual_config, recipient } from './test_fixtures';

vi.mock('../../../lib/transport', () => import('../fake_bridge'));
const { bridge } = await import('../fake_bridge');

install_browser_stubs();
const { StatementsDialogState } = await import('./dialog_state.svelte');
const { StatementSettings } = await import('./statement_settings.svelte');
const { default: StatementsDialog } = await import('./StatementsDialog.svelte');

const cloud = cloud_config;

const agreed = (one: Recipient): Recipient => ({ ...one, consented: true });
const batch: Batch = {
  id: 'b1',
  currency: 'EGP',
  connection: 'c',
  sender: '9001',
  recipients: [
    agreed(recipient(1, 'Amal', '+201001234567')),
    recipient(2, 'Basem', '+201001234568', 'consent_required'),
    agreed({ ...recipient(3, 'Carim', '+201001234569', 'uncertain'), error_code: 'send_network' }),
    recipient(4, 'Dina', '', 'missing_phone'),
    recipient(5, 'Essam', '+201001234570', 'changed_recipient'),
    recipient(6, 'Farah', '', 'missing_calculation'),
    agreed({ ...recipient(7, 'Gamal', '+201001234571', 'failed'), error_code: 'meta_131026' }),
  ],
};

const connection = {
  sender: {
    id: '9001',
    account_id: '11',
    account_name: 'Nile Cafe',
    display_phone_number: '+20 100 000 0001',
    verified_name: 'Nile Cafe',
    status: 'CONNECTED',
    quality_rating: 'GREEN',
  },
  template: { name: 'payroll_statement', language: 'en_US' },
};

beforeEach(() => {
  bridge.calls.length = 0;
  bridge.handlers = {
    whatsapp_get_config: () => cloud,
    statement_get_branding: () => ({ company_name: '', logo_data_url: '' }),
    whatsapp_prepare: () => batch,
    whatsapp_check_connection: () => connection,
  };
});
afterEach(() => {
  cleanup();
  set_language('en');
});

const frame = () => document.querySelector<HTMLElement>('[data-statements-dialog]')!;
const row = (user_id: number) => frame().querySelector<HTMLElement>(`[data-recipient="${user_id}"]`)!;
const box = (user_id: number) => row(user_id).querySelector<HTMLButtonElement>('[data-recipient-consent]');
const send_button = () => frame().querySelector<HTMLButtonElement>('[data-send-all]')!;

let statement_settings: InstanceType<typeof StatementSettings>;

async function open_dialog(language: 'en' | 'ar') {
  set_language(language);
  const settings = new StatementSettings();
  statement_settings = settings;
  const dialog = new StatementsDialogState(settings);
  render(StatementsDialog, { dialog, settings });
  await dialog.show({ kind: 'period', period_id: 3 }, { start: '2026-11-01', end: '2026-11-30' });
  await waitFor(() => expect(row(1)).toBeTruthy());
  return { dialog, user: userEvent.setup() };
}

describe.each(['en', 'ar'] as const)('delivery controls (%s)', (language) => {
  it('asks permission only where a statement could go to the number, checked as recorded', async () => {
    await open_dialog(language);
    const asked = batch.recipients.filter((one) => box(one.user_id) !== null).map((one) => one.user_id);
    expect(asked).toEqual([1, 2, 3, 7]);
    expect(box(1)?.getAttribute('aria-checked')).toBe('true');
    expect(box(2)?.getAttribute('aria-checked')).toBe('false');
    expect(within(row(2)).getByRole('checkbox', { name: translate('payroll.whatsapp.recipient_consent') })).toBe(box(2));
  });

  it('a refused change leaves the box as recorded; an accepted one shows the batch read again', async () => {
    const { user } = await open_dialog(language);
    bridge.handlers.whatsapp_set_consent = () => Promise.reject('config_changed');
    await user.click(box(2)!);
    await waitFor(() => expect(within(frame()).getByRole('alert').textContent?.trim()).toBe(translate('payroll.whatsapp.error.config_changed')));
    expect(box(2)?.getAttribute('aria-checked')).toBe('false');

    const granted = { ...batch, recipients: batch.recipients.map((one) => (one.user_id === 2 ? { ...one, status: 'ready' as const, consented: true } : one)) };
    bridge.handlers.whatsapp_set_consent = () => granted;
    box(2)!.focus();
    await user.keyboard(' ');
    await waitFor(() => expect(box(2)?.getAttribute('aria-checked')).toBe('true'));
    expect(row(2).dataset.status).toBe('ready');
    expect(bridge.calls.filter((call) => call.name === 'whatsapp_set_consent').map((call) => call.args)).toEqual([
      { batchId: 'b1', userId: 2, consented: true },
      { batchId: 'b1', userId: 2, consented: true },
    ]);
  });

  it('an uncertain statement shows its code, the two review buttons and the hint below the list', async () => {
    await open_dialog(language);
    const review = within(row(3));
    expect(review.getByRole('button', { name: translate('payroll.whatsapp.verified_sent') })).toBeTruthy();
    expect(review.getByRole('button', { name: translate('payroll.whatsapp.verified_not_sent') })).toBeTruthy();
    expect(row(3).querySelector('[data-provider-code]')?.textContent?.trim()).toBe(translate('payroll.whatsapp.provider_code', { code: 'send_network' }));
    expect(frame().querySelectorAll('[data-review]')).toHaveLength(1);
    expect(frame().querySelector('[data-uncertain-hint]')?.textContent?.trim()).toBe(translate('payroll.whatsapp.uncertain_hint'));
  });

  it('offers the share where the number is the employee’s alone, named for what it does', async () => {
    await open_dialog(language);
    const shared = batch.recipients.filter((one) => row(one.user_id).querySelector('[data-share-statement]')).map((one) => one.user_id);
    expect(shared).toEqual([1, 2, 3, 7]);
    const share = within(row(1)).getByRole('button', { name: translate('payroll.statements.share') });
    expect(share.textContent?.trim()).toBe(translate('payroll.statements.whatsapp_short'));
  });

  it('Send counts the agreed ready and failed statements, only once the connection is checked', async () => {
    bridge.handlers.whatsapp_check_connection = () => Promise.reject('connection_network');
    const { dialog } = await open_dialog(language);
    expect(send_button().textContent?.trim()).toBe(translate('payroll.whatsapp.send_all', { count: 2 }));
    expect(send_button().disabled).toBe(true);
    dialog.check = { connection, snapshot: dialog.snapshot };
    await waitFor(() => expect(send_button().disabled).toBe(false));
  });

  it('a running permission change holds Refresh, Send, the delivery settings and the branding, not preview, download or share', async () => {
    const { dialog, user } = await open_dialog(language);
    dialog.check = { connection, snapshot: dialog.snapshot };
    await waitFor(() => expect(send_button().disabled).toBe(false));
    const granted = { ...batch, recipients: batch.recipients.map((one) => (one.user_id === 2 ? { ...one, status: 'ready' as const, consented: true } : one)) };
    let release = () => {};
    bridge.handlers.whatsapp_set_consent = () => new Promise((resolve) => (release = () => resolve(granted)));
    await user.click(box(2)!);
    await waitFor(() => expect(dialog.consenting).toBe(true));

    const refresh = () => frame().querySelector<HTMLButtonElement>('[data-statements-refresh]')!;
    expect(refresh().disabled).toBe(true);
    expect(send_button().disabled).toBe(true);
    expect(frame().querySelector<HTMLButtonElement>('[data-download-all]')!.disabled).toBe(false);
    expect(row(1).querySelector<HTMLButtonElement>('[data-preview-statement]')!.disabled).toBe(false);
    expect(row(1).querySelector<HTMLButtonElement>('[data-share-statement]')!.disabled).toBe(false);

    // The settings tab: the delivery connection and the branding are held.
    dialog.tab = 'settings';
    await waitFor(() => expect(frame().querySelector('[data-statement-branding]')).not.toBeNull());
    expect(frame().querySelector<HTMLFieldSetElement>('[data-statement-branding]')!.disabled).toBe(true);
    expect(frame().querySelector('[data-discover]')!.closest('fieldset')!.disabled).toBe(true);
    expect(frame().querySelector<HTMLButtonElement>('[data-discover]')!.disabled).toBe(true);
    expect(frame().querySelector<HTMLButtonElement>('[data-save-connection]')!.disabled).toBe(true);

    // And their guards, reached other than by the buttons.
    const settings = statement_settings;
    const calls = bridge.calls.length;
    await dialog.refresh();
    await settings.whatsapp.discover(dialog);
    await settings.whatsapp.choose_sender(dialog, '9001');
    await settings.whatsapp.save(dialog);
    await settings.branding.save(dialog);
    await settings.branding.choose_logo(dialog);
    expect(bridge.calls.slice(calls).map((call) => call.name)).toEqual([]);

    release();
    await waitFor(() => expect(dialog.consenting).toBe(false));
    expect(frame().querySelector<HTMLFieldSetElement>('[data-statement-branding]')!.disabled).toBe(false);
    dialog.tab = 'reports';
    await waitFor(() => expect(refresh().disabled).toBe(false));
    expect(send_button().disabled).toBe(false);
  });

  it('is not there for manual sharing', async () => {
    bridge.handlers.whatsapp_get_config = () => manual_config;
    await open_dialog(language);
    expect(frame().querySelector('[data-send-all]')).toBeNull();
    expect(frame().querySelector('[data-recipient-consent]')).toBeNull();
    expect(screen.getAllByRole('button', { name: translate('payroll.statements.share') })).toHaveLength(4);
  });
});
