// @vitest-environment jsdom
// The settings tab's state behind the dialog's settings slot, on a fake
// command bridge whose answers the test can hold: the branding and the check
// at opening, the check after a save and after a refresh, discovery and the
// template lists, late answers dropped, and the report appearance's save.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Batch, Connection, Sender, WhatsAppConfigView } from '../../../lib/commands';
import { config_text } from '../../../lib/delivery/whatsapp_settings';
import { set_language, translate } from '../../../lib/i18n';
import { manual_config } from './test_fixtures';

vi.mock('../../../lib/transport', () => import('../fake_bridge'));
const { bridge } = await import('../fake_bridge');
const { StatementsDialogState } = await import('./dialog_state.svelte');
const { StatementSettings } = await import('./statement_settings.svelte');

const batch: Batch = { id: 'b1', currency: 'EGP', connection: 'c', sender: '', recipients: [] };
const source = { kind: 'period', period_id: 7 } as const;
const dates = { start: '2026-11-01', end: '2026-11-30' };

const cloud: WhatsAppConfigView = {
  ...manual_config,
  transport: 'cloud',
  business_account_id: '111',
  phone_number_id: '9001',
  template_name: 'payroll_statement',
  employees_consented: true,
  has_token: true,
};
const sender = (id: string, account_id = '111'): Sender => ({
  id,
  account_id,
  account_name: 'Cairo',
  display_phone_number: `+20 ${id}`,
  verified_name: 'Nile Cafe',
  status: 'CONNECTED',
  quality_rating: 'GREEN',
});
const connection: Connection = { sender: sender('9001'), template: { name: 'payroll_statement', language: 'en_US' } };
const logo = 'data:image/png;base64,iVBORw0KGgo=';

// A command whose answers wait for the test: `next()` is the oldest one not
// yet settled.
function held() {
  const pending: Array<{ args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];
  return {
    pending,
    handler: (args: Record<string, unknown>) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })),
    async asked(count: number) {
      await vi.waitFor(() => expect(pending).toHaveLength(count));
    },
  };
}

let stored: WhatsAppConfigView;
beforeEach(() => {
  bridge.calls.length = 0;
  stored = cloud;
  bridge.handlers = {
    whatsapp_get_config: () => stored,
    statement_get_branding: () => ({ company_name: 'Nile Cafe', logo_data_url: logo }),
    whatsapp_prepare: () => batch,
    whatsapp_check_connection: () => connection,
    whatsapp_save_config: (args) => {
      stored = { ...(args.config as WhatsAppConfigView), access_token: '', has_token: true };
      return stored;
    },
  };
});
afterEach(() => set_language('en'));

const called = (name: string) => bridge.calls.filter((call) => call.name === name);

async function opened(config: WhatsAppConfigView = cloud) {
  stored = config;
  const settings = new StatementSettings();
  const dialog = new StatementsDialogState(settings);
  await dialog.show(source, dates);
  return { dialog, settings };
}

describe('opening', () => {
  it('reads the branding with the configuration and checks a cloud connection that has a token and an account', async () => {
    const { dialog, settings } = await opened();
    expect(bridge.calls.map((call) => call.name)).toEqual(['whatsapp_get_config', 'statement_get_branding', 'whatsapp_prepare', 'whatsapp_check_connection']);
    expect(settings.branding.name).toBe('Nile Cafe');
    expect(settings.branding.shows_logo).toBe(true);
    expect(dialog.check).toEqual({ connection, snapshot: config_text(cloud) });
    expect(dialog.connected).toBe(true);
    expect(dialog.details_open).toBe(false);
    expect(dialog.checking).toBe(false);
  });

  it.each([
    ['no stored token', { ...cloud, has_token: false }, true],
    ['no business account', { ...cloud, business_account_id: '' }, true],
    ['manual sharing', manual_config, false],
  ])('with %s: no check, the details %s', async (_what, config, details) => {
    const { dialog } = await opened(config);
    expect(called('whatsapp_check_connection')).toHaveLength(0);
    expect(dialog.details_open).toBe(details);
    expect(dialog.connected).toBe(false);
  });

  it('shows a failed check as the setup message and opens the details', async () => {
    bridge.handlers.whatsapp_check_connection = () => Promise.reject('template_unavailable');
    const { dialog } = await opened();
    expect(dialog.setup_message).toBe(translate('payroll.whatsapp.error.template_unavailable'));
    expect(dialog.details_open).toBe(true);
    expect(dialog.setup_hint_shown).toBe(true);
    expect(dialog.error).toBeNull();
  });

  it('keeps the shown branding when the opening fails, and drops a branding read of a closed opening', async () => {
    const { dialog, settings } = await opened();
    bridge.handlers.whatsapp_get_config = () => Promise.reject('config_read');
    bridge.handlers.statement_get_branding = () => ({ company_name: 'Other', logo_data_url: '' });
    await dialog.run_opening();
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.config_read'));
    expect(settings.branding.name).toBe('Nile Cafe');

    const branding = held();
    bridge.handlers.whatsapp_get_config = () => cloud;
    bridge.handlers.statement_get_branding = branding.handler;
    const opening = dialog.run_opening();
    await branding.asked(1);
    dialog.close();
    branding.pending[0].resolve({ company_name: 'Late', logo_data_url: '' });
    await opening;
    expect(settings.branding.name).toBe('Nile Cafe');
  });
});

describe('the check after a save and after a refresh', () => {
  it('saves, prepares again, checks, and returns to the statements when connected', async () => {
    const { dialog, settings } = await opened({ ...cloud, has_token: false });
    dialog.tab = 'settings';
    dialog.config!.access_token = 'EAAG-typed';
    expect(dialog.connected).toBe(false);
    await settings.whatsapp.save(dialog);
    expect(called('whatsapp_save_config')[0].args.config).toMatchObject({ access_token: 'EAAG-typed' });
    expect(bridge.calls.slice(-2).map((call) => call.name)).toEqual(['whatsapp_prepare', 'whatsapp_check_connection']);
    expect(dialog.config!.access_token).toBe('');
    expect(dialog.connected).toBe(true);
    expect(dialog.details_open).toBe(false);
    expect(dialog.tab).toBe('reports');
  });

  it('stays on the settings with the details open when the check after a save fails', async () => {
    const { dialog, settings } = await opened();
    bridge.handlers.whatsapp_check_connection = () => Promise.reject('sender_missing');
    dialog.tab = 'settings';
    dialog.config!.api_version = 'v24.0';
    await settings.whatsapp.save(dialog);
    expect(dialog.connected).toBe(false);
    expect(dialog.setup_message).toBe(translate('payroll.whatsapp.error.sender_missing'));
    expect(dialog.details_open).toBe(true);
    expect(dialog.tab).toBe('settings');
  });

  it('switches to the statements after saving manual sharing, and shows a failed save in the error line', async () => {
    const { dialog, settings } = await opened();
    dialog.tab = 'settings';
    dialog.config!.transport = 'manual';
    await settings.whatsapp.save(dialog);
    expect(called('whatsapp_check_connection')).toHaveLength(1);
    expect(dialog.tab).toBe('reports');
    expect(dialog.manual).toBe(true);

    bridge.handlers.whatsapp_save_config = () => Promise.reject('config_invalid');
    dialog.tab = 'settings';
    dialog.config!.default_country = 'X';
    await settings.whatsapp.save(dialog);
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.config_invalid'));
    expect(dialog.saving).toBe(false);
    expect(dialog.tab).toBe('settings');
  });

  it('checks again after a refresh, only while nothing is edited', async () => {
    const { dialog } = await opened();
    await dialog.refresh();
    expect(called('whatsapp_check_connection')).toHaveLength(2);
    dialog.config!.default_country = 'SA';
    await dialog.refresh();
    expect(called('whatsapp_check_connection')).toHaveLength(2);
    expect(dialog.connected).toBe(false);
  });
});

describe('discovery and templates', () => {
  it('lists the senders, then the chosen sender’s templates; empty lists say so', async () => {
    bridge.handlers.whatsapp_discover = () => [sender('9002', '222')];
    bridge.handlers.whatsapp_templates = () => [];
    const { dialog, settings } = await opened();
    dialog.config!.access_token = ' EAAG-typed ';
    await settings.whatsapp.discover(dialog);
    expect(called('whatsapp_discover')[0].args.config).toMatchObject({ access_token: ' EAAG-typed ' });
    expect(settings.whatsapp.senders.map((one) => one.id)).toEqual(['9002']);
    await settings.whatsapp.choose_sender(dialog, '9002');
    expect(called('whatsapp_templates')[0].args.config).toMatchObject({ phone_number_id: '9002', business_account_id: '222', template_name: '' });
    expect(dialog.setup_message).toBe(translate('payroll.whatsapp.no_templates'));
    expect(dialog.check).toBeNull();
    // Asked again, the old message goes.
    bridge.handlers.whatsapp_templates = () => [{ name: 'payroll_statement', language: 'ar' }];
    await settings.whatsapp.choose_sender(dialog, '9002');
    expect(dialog.setup_message).toBeNull();
    expect(settings.whatsapp.templates).toEqual([{ name: 'payroll_statement', language: 'ar' }]);
    settings.whatsapp.choose_template(dialog, 'payroll_statement|ar');
    expect(dialog.config).toMatchObject({ template_name: 'payroll_statement', template_language: 'ar' });

    bridge.handlers.whatsapp_discover = () => [];
    await settings.whatsapp.discover(dialog);
    expect(dialog.setup_message).toBe(translate('payroll.whatsapp.no_senders'));
    await settings.whatsapp.choose_sender(dialog, '');
    expect(called('whatsapp_templates')).toHaveLength(2);
    expect(dialog.config).toMatchObject({ phone_number_id: '', business_account_id: '' });
  });

  it('is offered only with a typed or a stored token', async () => {
    const { dialog, settings } = await opened({ ...cloud, has_token: false });
    expect(settings.whatsapp.can_discover(dialog)).toBe(false);
    await settings.whatsapp.discover(dialog);
    dialog.config!.access_token = '   ';
    expect(settings.whatsapp.can_discover(dialog)).toBe(false);
    dialog.config!.access_token = 'EAAG';
    expect(settings.whatsapp.can_discover(dialog)).toBe(true);
    expect(called('whatsapp_discover')).toHaveLength(0);
  });
});

// Each request is held, the dialog changes, then the answer (or a failure)
// arrives: it leaves no trace.
describe('late answers', () => {
  type Kind = 'discovery' | 'templates' | 'check';
  const command: Record<Kind, string> = { discovery: 'whatsapp_discover', templates: 'whatsapp_templates', check: 'whatsapp_check_connection' };
  const events = {
    'an edit': (dialog: InstanceType<typeof StatementsDialogState>) => {
      dialog.config!.default_country = 'SA';
    },
    // Reopened on manual sharing, so the new opening asks nothing itself.
    'a reopen': (dialog: InstanceType<typeof StatementsDialogState>) => {
      stored = manual_config;
      dialog.close();
      void dialog.show(source, dates);
    },
  };
  const cases = (['discovery', 'templates', 'check'] as const).flatMap((kind) =>
    (Object.keys(events) as Array<keyof typeof events>).flatMap((event) => [true, false].map((answers) => [kind, event, answers] as const)),
  );

  it.each(cases)('%s after %s (answered: %s)', async (kind, event, answers) => {
    bridge.handlers.whatsapp_discover = () => [sender('9002')];
    // Not checked at opening: no account yet.
    const { dialog, settings } = await opened({ ...cloud, business_account_id: '' });
    const request = held();
    bridge.handlers[command[kind]] = request.handler;
    bridge.handlers.whatsapp_check_connection = kind === 'check' ? request.handler : () => Promise.reject('unused');
    if (kind === 'templates') await settings.whatsapp.discover(dialog);
    const asked =
      kind === 'discovery' ? settings.whatsapp.discover(dialog) : kind === 'templates' ? settings.whatsapp.choose_sender(dialog, '9002') : dialog.refresh();
    await request.asked(1);
    events[event](dialog);
    const answer = kind === 'discovery' ? [sender('9003')] : kind === 'templates' ? [{ name: 'late', language: 'en_US' }] : connection;
    if (answers) request.pending[0].resolve(answer);
    else request.pending[0].reject('meta_190');
    await asked;
    await vi.waitFor(() => expect(dialog.busy).toBe(false));
    expect(settings.whatsapp.senders.map((one) => one.id)).toEqual(kind === 'templates' && event === 'an edit' ? ['9002'] : []);
    expect(settings.whatsapp.templates).toEqual([]);
    expect(dialog.check).toBeNull();
    expect(dialog.setup_message).toBeNull();
    expect(dialog.discovering).toBe(false);
  });
});

describe('report appearance', () => {
  it('saves the typed name with a chosen logo, then shows the stored record and the notice on the statements', async () => {
    const saved = { company_name: 'Nile Cafe Ltd', logo_data_url: 'data:image/png;base64,AAAA' };
    bridge.handlers['plugin:dialog|open'] = () => '/home/me/logo.jpg';
    bridge.handlers.statement_save_branding = () => saved;
    const { dialog, settings } = await opened();
    dialog.tab = 'settings';
    await settings.branding.choose_logo(dialog);
    expect(called('plugin:dialog|open')[0].args).toEqual({
      options: { filters: [{ name: translate('payroll.statements.logo_file'), extensions: ['png', 'jpg', 'jpeg'] }] },
    });
    expect(settings.branding.logo_path).toBe('/home/me/logo.jpg');
    settings.branding.name = '  Nile Cafe Ltd ';
    await settings.branding.save(dialog);
    expect(called('statement_save_branding')[0].args).toEqual({ companyName: '  Nile Cafe Ltd ', logoPath: '/home/me/logo.jpg', removeLogo: false });
    expect(settings.branding.stored).toEqual(saved);
    expect(settings.branding.name).toBe('Nile Cafe Ltd');
    expect(settings.branding.logo_path).toBeNull();
    expect(dialog.tab).toBe('reports');
    expect(dialog.notice).toBe(translate('payroll.statements.brand_saved'));
    expect(dialog.saving).toBe(false);
  });

  it('removes the logo only at the save; a cancelled choice changes nothing; a refusal shows its text', async () => {
    bridge.handlers['plugin:dialog|open'] = () => null;
    bridge.handlers.statement_save_branding = () => Promise.reject('logo_invalid');
    const { dialog, settings } = await opened();
    settings.branding.forget_logo();
    expect(settings.branding.shows_logo).toBe(false);
    expect(settings.branding.can_remove).toBe(false);
    await settings.branding.choose_logo(dialog);
    expect(settings.branding.remove_logo).toBe(true);
    dialog.tab = 'settings';
    await settings.branding.save(dialog);
    expect(called('statement_save_branding')[0].args).toEqual({ companyName: 'Nile Cafe', logoPath: null, removeLogo: true });
    expect(dialog.error).toBe(translate('payroll.whatsapp.error.logo_invalid'));
    expect(dialog.tab).toBe('settings');
    expect(settings.branding.stored.logo_data_url).toBe(logo);
  });
});
