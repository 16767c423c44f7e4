// Sending, permissions, review and manual sharing on a fake command bridge
// whose answers the test releases: the send's progress poll drops answers
// that a permission change overtook, a failed send takes the connection
// back, and a chat number that is not a plain international number stops
// the share after the PDF was saved.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Batch, Recipient, WhatsAppConfigView } from '../../../lib/commands';
import { translate } from '../../../lib/i18n';
import { cloud_config, manual_config, recipient } from './test_fixtures';

vi.mock('../../../lib/transport', () => import('../fake_bridge'));
const dialogs = vi.hoisted(() => ({ save: vi.fn(), open: vi.fn() }));
vi.mock('../../../lib/plugins/dialog', () => dialogs);
const { bridge } = await import('../fake_bridge');
const { StatementsDialogState } = await import('./dialog_state.svelte');
const { can_send, poll_interval_ms, send_statements_action } = await import('./send_statements');
const { consent_box_disabled, recipient_consent_toggle, resolve_uncertain_action } = await import('./delivery_controls');
const { share_statement_manually } = await import('./manual_share');
const { sendable_count } = await import('./recipients');

const cloud = cloud_config;

const agreed = (one: Recipient): Recipient => ({ ...one, consented: true });
const amal = agreed(recipient(1, 'Amal', '+201001234567'));
const basem = agreed({ ...recipient(2, 'Basem', '+201001234568', 'failed'), error_code: 'meta_131026' });
const carim = recipient(3, 'Carim', '+201001234569', 'consent_required');
const dina = agreed(recipient(4, 'Dina', '+201001234570', 'submitted'));
const batch_of = (id: string, recipients: Recipient[]): Batch => ({ id, currency: 'EGP', connection: 'c', sender: '9001', recipients });
const prepared = batch_of('b1', [amal, basem, carim, dina]);

// Commands named here wait until the test settles them.
type Pending = { name: string; args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (error: unknown) => void };
let held: Pending[];
function hold(name: string): void {
  bridge.handlers[name] = (args) => new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
}
const pending = (name: string) => held.filter((one) => one.name === name);
const calls = (name: string) => bridge.calls.filter((call) => call.name === name);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  bridge.calls.length = 0;
  held = [];
  dialogs.save.mockReset();
  bridge.handlers = {
    whatsapp_get_config: () => cloud,
    whatsapp_prepare: () => prepared,
    whatsapp_export_statement: () => null,
    'plugin:opener|open_url': () => null,
  };
});
afterEach(() => vi.useRealTimers());

// Opened under a checked connection, as the settings would leave it.
async function opened(config: WhatsAppConfigView = cloud) {
  bridge.handlers.whatsapp_get_config = () => config;
  const dialog = new StatementsDialogState();
  await dialog.show({ kind: 'period', period_id: 7 }, { start: '2025-01-01', end: '2025-01-31' });
  const connection = { sender: {} as never, template: { name: 'payroll_statement', language: 'en_US' } };
  dialog.check = { connection, snapshot: dialog.snapshot };
  return dialog;
}

describe('Send', () => {
  it('counts the ready and failed statements whose employee agreed', () => {
    expect(sendable_count(prepared.recipients)).toBe(2);
    expect(sendable_count([carim, dina, { ...amal, consented: false }])).toBe(0);
  });

  it('is offered only when connected, idle and with something to send', async () => {
    const dialog = await opened();
    expect(can_send(dialog)).toBe(true);
    dialog.check = null;
    expect(can_send(dialog)).toBe(false);
    const again = await opened();
    again.exporting = true;
    expect(can_send(again)).toBe(false);
    again.exporting = false;
    again.batch = batch_of('b1', [carim, dina]);
    expect(can_send(again)).toBe(false);
    const manual = await opened(manual_config);
    expect(can_send(manual)).toBe(false);
  });

  it('polls every second while the run lasts, keeps the dialog open, and ends with the count of submitted', async () => {
    vi.useFakeTimers();
    const dialog = await opened();
    dialog.notice = 'old';
    hold('whatsapp_send_batch');
    hold('whatsapp_batch_status');
    const sending = send_statements_action(dialog);
    expect(dialog.sending).toBe(true);
    expect(dialog.notice).toBeNull();
    expect(pending('whatsapp_send_batch')[0].args).toEqual({ batchId: 'b1' });
    expect(dialog.close()).toBe(false);
    expect(dialog.open).toBe(true);

    await vi.advanceTimersByTimeAsync(poll_interval_ms);
    expect(pending('whatsapp_batch_status')).toHaveLength(1);
    pending('whatsapp_batch_status')[0].resolve(batch_of('b1', [{ ...amal, status: 'sending' }, basem, carim, dina]));
    await vi.advanceTimersByTimeAsync(0);
    expect(dialog.batch?.recipients[0].status).toBe('sending');

    // A poll still out when the run ends is dropped.
    await vi.advanceTimersByTimeAsync(poll_interval_ms);
    const late = pending('whatsapp_batch_status')[1];
    pending('whatsapp_send_batch')[0].resolve(batch_of('b1', [{ ...amal, status: 'submitted' }, { ...basem, status: 'submitted' }, carim, dina]));
    await sending;
    late.resolve(prepared);
    await vi.advanceTimersByTimeAsync(poll_interval_ms * 3);
    expect(calls('whatsapp_batch_status')).toHaveLength(2);
    expect(dialog.batch?.recipients.map((one) => one.status)).toEqual(['submitted', 'submitted', 'consent_required', 'submitted']);
    expect(dialog.notice).toBe('Sending finished: 3 of 4 statements submitted to WhatsApp.');
    expect(dialog.sending).toBe(false);
    expect(dialog.close()).toBe(true);
  });

  it('a failed send shows its text, drops the connection check and reloads the batch', async () => {
    const dialog = await opened();
    bridge.handlers.whatsapp_send_batch = () => Promise.reject('sender_unavailable');
    const reloaded = batch_of('b1', [{ ...amal, status: 'uncertain', error_code: 'send_network' }, basem, carim, dina]);
    bridge.handlers.whatsapp_batch_status = () => reloaded;
    await send_statements_action(dialog);
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.sender_unavailable'));
    expect(dialog.check).toBeNull();
    expect(dialog.connected).toBe(false);
    expect(dialog.batch).toBe(reloaded);
    expect(dialog.sending).toBe(false);
    expect(dialog.notice).toBeNull();

    // A reload that fails too leaves the rows and the error as they were.
    const again = await opened();
    bridge.handlers.whatsapp_send_batch = () => Promise.reject('meta_130429');
    bridge.handlers.whatsapp_batch_status = () => Promise.reject('database');
    await send_statements_action(again);
    expect(again.error).toBe('Code: meta_130429');
    expect(again.batch).toBe(prepared);
  });

  it('a poll answer that started before a permission change is dropped', async () => {
    vi.useFakeTimers();
    const dialog = await opened();
    hold('whatsapp_send_batch');
    hold('whatsapp_batch_status');
    hold('whatsapp_set_consent');
    const sending = send_statements_action(dialog);
    await vi.advanceTimersByTimeAsync(poll_interval_ms);
    const before_change = pending('whatsapp_batch_status')[0];

    // Basem's permission is removed while that poll is out.
    const removing = recipient_consent_toggle(dialog, basem, false);
    const removed = batch_of('b1', [amal, { ...basem, status: 'consent_required', consented: false }, carim, dina]);
    pending('whatsapp_set_consent')[0].resolve(removed);
    await removing;
    expect(dialog.batch).toBe(removed);
    before_change.resolve(prepared);
    await vi.advanceTimersByTimeAsync(0);
    expect(dialog.batch).toBe(removed);

    // One that started after the change shows.
    await vi.advanceTimersByTimeAsync(poll_interval_ms);
    const after_change = batch_of('b1', [{ ...amal, status: 'submitted' }, removed.recipients[1], carim, dina]);
    pending('whatsapp_batch_status')[1].resolve(after_change);
    await vi.advanceTimersByTimeAsync(0);
    expect(dialog.batch).toBe(after_change);

    pending('whatsapp_send_batch')[0].resolve(after_change);
    await sending;
  });
});

describe('permission box', () => {
  it('records the change and shows the batch as the backend read it again', async () => {
    const dialog = await opened();
    const granted = batch_of('b1', [amal, basem, { ...carim, status: 'ready', consented: true }, dina]);
    bridge.handlers.whatsapp_set_consent = () => granted;
    await recipient_consent_toggle(dialog, carim, true);
    expect(calls('whatsapp_set_consent')[0].args).toEqual({ batchId: 'b1', userId: 3, consented: true });
    expect(dialog.batch).toBe(granted);
    expect(dialog.consenting).toBe(false);
  });

  it('during a send can only be cleared', async () => {
    const dialog = await opened();
    dialog.sending = true;
    expect(consent_box_disabled(dialog, carim)).toBe(true);
    expect(consent_box_disabled(dialog, amal)).toBe(false);
    bridge.handlers.whatsapp_set_consent = () => prepared;
    await recipient_consent_toggle(dialog, carim, true);
    expect(calls('whatsapp_set_consent')).toHaveLength(0);
    await recipient_consent_toggle(dialog, amal, false);
    expect(calls('whatsapp_set_consent')).toHaveLength(1);
  });

  it('is held while the settings have unsaved edits, while the list loads, or during a review', async () => {
    const dialog = await opened();
    dialog.config!.template_name = 'edited';
    expect(consent_box_disabled(dialog, carim)).toBe(true);
    await recipient_consent_toggle(dialog, carim, true);
    expect(calls('whatsapp_set_consent')).toHaveLength(0);
    const again = await opened();
    for (const flag of ['saving', 'resolving', 'loading', 'consenting'] as const) {
      again[flag] = true;
      expect(consent_box_disabled(again, carim)).toBe(true);
      again[flag] = false;
    }
    expect(consent_box_disabled(again, carim)).toBe(false);
  });

  it('a send that ran during the change shows the status read afterwards; a refusal is the error line', async () => {
    const dialog = await opened();
    hold('whatsapp_set_consent');
    const read_after = batch_of('b1', [{ ...amal, status: 'submitted' }, basem, carim, dina]);
    bridge.handlers.whatsapp_batch_status = () => read_after;
    const removing = recipient_consent_toggle(dialog, basem, false);
    dialog.sends += 2;
    pending('whatsapp_set_consent')[0].resolve(prepared);
    await removing;
    expect(dialog.batch).toBe(read_after);

    bridge.handlers.whatsapp_set_consent = () => Promise.reject('config_changed');
    await recipient_consent_toggle(dialog, carim, true);
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.config_changed'));
    expect(dialog.batch).toBe(read_after);
  });
});

describe('review of an uncertain send', () => {
  const uncertain: Recipient = { ...amal, status: 'uncertain', error_code: 'interrupted' };

  it('records the verdict and reads the batch again', async () => {
    const dialog = await opened();
    dialog.batch = batch_of('b1', [uncertain, basem]);
    dialog.notice = 'Sending finished: 0 of 2 statements submitted to WhatsApp.';
    const resolved = batch_of('b1', [{ ...uncertain, status: 'failed', error_code: 'reviewed_not_sent' }, basem]);
    bridge.handlers.whatsapp_resolve_uncertain = () => null;
    bridge.handlers.whatsapp_batch_status = () => resolved;
    await resolve_uncertain_action(dialog, uncertain, false);
    expect(calls('whatsapp_resolve_uncertain')[0].args).toEqual({ deliveryId: 'd1', submitted: false });
    expect(dialog.batch).toBe(resolved);
    expect(dialog.notice).toBeNull();
    expect(dialog.resolving).toBe(false);
  });

  it('is not offered during a send, and a second verdict reads as the unavailable batch', async () => {
    const dialog = await opened();
    dialog.sending = true;
    await resolve_uncertain_action(dialog, uncertain, true);
    expect(calls('whatsapp_resolve_uncertain')).toHaveLength(0);
    dialog.sending = false;
    bridge.handlers.whatsapp_resolve_uncertain = () => Promise.reject('batch_missing');
    await resolve_uncertain_action(dialog, uncertain, true);
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.batch_missing'));
    expect(dialog.resolving).toBe(false);
  });
});

describe('manual share', () => {
  it('saves the PDF, opens the chat by its digits and says what to do next', async () => {
    const dialog = await opened(manual_config);
    dialogs.save.mockResolvedValue('/home/a/amal.pdf');
    bridge.handlers.whatsapp_chat_phone = () => '+201001234567';
    await share_statement_manually(dialog, amal);
    expect(dialogs.save).toHaveBeenCalledWith({
      defaultPath: 'MorvantaTime_Amal_1_2025-01-01_2025-01-31.pdf',
      filters: [{ name: 'PDF statement', extensions: ['pdf'] }],
    });
    expect(bridge.calls.map((call) => call.name).slice(-3)).toEqual(['whatsapp_export_statement', 'whatsapp_chat_phone', 'plugin:opener|open_url']);
    expect(calls('whatsapp_chat_phone')[0].args).toEqual({ batchId: 'b1', userId: 1 });
    expect(calls('plugin:opener|open_url')[0].args).toEqual({ url: 'https://wa.me/201001234567' });
    expect(dialog.notice).toBe(translate('payroll.statements.share_hint', { name: 'Amal' }));
    expect(dialog.exporting).toBe(false);
  });

  it.each([
    ['without "+"', '201001234567'],
    ['of 6 digits', '+123456'],
    ['of 16 digits', '+1234567890123456'],
    ['starting with 0', '+0201001234567'],
    ['with a space', '+20 1001234567'],
    ['not text', 201001234567],
  ])('a chat number %s stops the share after the PDF was saved', async (_what, phone) => {
    const dialog = await opened(manual_config);
    dialogs.save.mockResolvedValue('/home/a/amal.pdf');
    bridge.handlers.whatsapp_chat_phone = () => phone;
    await share_statement_manually(dialog, amal);
    expect(calls('whatsapp_export_statement')).toHaveLength(1);
    expect(calls('plugin:opener|open_url')).toHaveLength(0);
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.config_changed'));
    expect(dialog.notice).toBeNull();
    expect(dialog.exporting).toBe(false);
  });

  it.each([
    ['7 digits', '+1234567', '1234567'],
    ['15 digits', '+123456789012345', '123456789012345'],
  ])('a chat number of %s opens', async (_what, phone, digits) => {
    const dialog = await opened(manual_config);
    dialogs.save.mockResolvedValue('/home/a/amal.pdf');
    bridge.handlers.whatsapp_chat_phone = () => phone;
    await share_statement_manually(dialog, amal);
    expect(calls('plugin:opener|open_url')[0].args).toEqual({ url: `https://wa.me/${digits}` });
  });

  it('a cancelled save opens nothing; a number no longer shareable is not offered', async () => {
    const dialog = await opened(manual_config);
    dialogs.save.mockResolvedValue(null);
    bridge.handlers.whatsapp_chat_phone = () => '+201001234567';
    await share_statement_manually(dialog, amal);
    expect(calls('whatsapp_chat_phone')).toHaveLength(0);
    expect(dialog.notice).toBeNull();
    expect(dialog.error).toBeNull();
    await share_statement_manually(dialog, { ...amal, status: 'changed_recipient' });
    dialog.sending = true;
    await share_statement_manually(dialog, amal);
    expect(dialogs.save).toHaveBeenCalledTimes(1);
  });
});
