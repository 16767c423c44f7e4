import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.hoisted(() => vi.fn(async () => null));
vi.mock('../transport', () => ({ invoke }));

import * as whatsapp from './whatsapp';
import type { WhatsAppConfig } from './whatsapp';

const config: WhatsAppConfig = {
  transport: 'cloud',
  business_account_id: '1029384756',
  phone_number_id: '5647382910',
  access_token: '',
  template_name: 'payroll_statement',
  template_language: 'en_US',
  default_country: 'EG',
  api_version: 'v25.0',
  employees_consented: true,
};
const source = { kind: 'period', period_id: 4 } as const;

beforeEach(() => invoke.mockClear());

describe('whatsapp command wrappers', () => {
  it.each([
    ['whatsapp_get_config', () => whatsapp.whatsapp_get_config(), {}],
    ['whatsapp_save_config', () => whatsapp.whatsapp_save_config(config), { config }],
    ['whatsapp_discover', () => whatsapp.whatsapp_discover(config), { config }],
    ['whatsapp_templates', () => whatsapp.whatsapp_templates(config), { config }],
    ['whatsapp_check_connection', () => whatsapp.whatsapp_check_connection(), {}],
    ['whatsapp_set_consent', () => whatsapp.whatsapp_set_consent('b-1', 17, false), { batchId: 'b-1', userId: 17, consented: false }],
    ['whatsapp_prepare', () => whatsapp.whatsapp_prepare(source, 'ar'), { source, locale: 'ar' }],
    ['whatsapp_batch_status', () => whatsapp.whatsapp_batch_status('b-1'), { batchId: 'b-1' }],
    ['whatsapp_send_batch', () => whatsapp.whatsapp_send_batch('b-1'), { batchId: 'b-1' }],
    ['statement_preview', () => whatsapp.statement_preview('42', 1), { deliveryId: '42', page: 1 }],
    ['whatsapp_export_statement', () => whatsapp.whatsapp_export_statement('42', '/tmp/a.pdf'), { deliveryId: '42', path: '/tmp/a.pdf' }],
    ['whatsapp_export_batch', () => whatsapp.whatsapp_export_batch('b-1', '/tmp'), { batchId: 'b-1', directory: '/tmp' }],
    ['whatsapp_resolve_uncertain', () => whatsapp.whatsapp_resolve_uncertain('42', true), { deliveryId: '42', submitted: true }],
    ['whatsapp_chat_phone', () => whatsapp.whatsapp_chat_phone('b-1', 17), { batchId: 'b-1', userId: 17 }],
    ['statement_get_branding', () => whatsapp.statement_get_branding(), {}],
    [
      'statement_save_branding',
      () => whatsapp.statement_save_branding(' Nile ', null, true),
      { companyName: ' Nile ', logoPath: null, removeLogo: true },
    ],
  ])('%s sends exactly its argument keys', async (name, call, args) => {
    await call();
    expect(invoke).toHaveBeenCalledTimes(1);
    const [sentName, sentArgs = {}] = invoke.mock.calls[0] as unknown as [string, Record<string, unknown>?];
    expect(sentName).toBe(name);
    expect(sentArgs).toEqual(args);
    expect(Object.keys(sentArgs)).toEqual(Object.keys(args));
  });

  it.each([
    ['setup guide', () => whatsapp.open_whatsapp_setup_guide(), whatsapp.WHATSAPP_SETUP_GUIDE_URL],
    ['business settings', () => whatsapp.open_meta_business_settings(), whatsapp.META_SYSTEM_USERS_URL],
    ['chat', () => whatsapp.open_whatsapp_chat('201001234567'), `${whatsapp.WHATSAPP_CHAT_BASE_URL}201001234567`],
  ])('the %s opens through the link opener', async (_what, open, url) => {
    await open();
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url });
    expect(url.startsWith('https://')).toBe(true);
  });

  it('passes a refusal on as the backend worded it', async () => {
    invoke.mockRejectedValueOnce('config_invalid');
    await expect(whatsapp.whatsapp_discover(config)).rejects.toBe('config_invalid');
  });
});
