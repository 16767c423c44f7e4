// Records the statements dialog's tests build on.
import type { Recipient, WhatsAppConfigView } from '../../../lib/commands';

// A manual configuration as a first start reads it.
export const manual_config: WhatsAppConfigView = {
  transport: 'manual',
  business_account_id: '',
  phone_number_id: '',
  access_token: '',
  template_name: '',
  template_language: 'en_US',
  default_country: 'EG',
  api_version: 'v25.0',
  employees_consented: false,
  has_token: false,
  legacy_linked: false,
};

// A saved cloud connection from sender 9001 whose administrator declared the
// employees' permission.
export const cloud_config: WhatsAppConfigView = {
  ...manual_config,
  transport: 'cloud',
  business_account_id: '11',
  phone_number_id: '9001',
  has_token: true,
  template_name: 'payroll_statement',
  employees_consented: true,
};

// A recipient with a statement unless it has no payroll result.
export function recipient(user_id: number, name: string, phone: string, status: Recipient['status'] = 'ready', net_cents: number | null = 100000): Recipient {
  return { user_id, name, phone, status, delivery_id: status === 'missing_calculation' ? null : `d${user_id}`, error_code: null, net_cents, consented: false };
}
