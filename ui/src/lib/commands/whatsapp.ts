// The statements dialog's calls to the delivery backend, one wrapper per
// command with exactly the argument keys the command reads, and the two help
// pages of the messaging service opened in the system browser.
import { invoke } from '../transport';
import { openUrl } from '../plugins/opener';
import type { PayrollAdjustment } from './payroll';

export type WhatsAppTransport = 'cloud' | 'manual' | 'linked';

// The stored record as the backend reads it; the view's extra keys may ride
// along and are dropped there.
export type WhatsAppConfig = {
  transport: WhatsAppTransport;
  business_account_id: string;
  phone_number_id: string;
  access_token: string;
  template_name: string;
  template_language: string;
  default_country: string;
  api_version: string;
  employees_consented: boolean;
};

// What the backend shows of the stored record: never the token.
export type WhatsAppConfigView = WhatsAppConfig & {
  has_token: boolean;
  legacy_linked: boolean;
};

// One phone number a business account may send from.
export type Sender = {
  id: string;
  account_id: string;
  account_name: string;
  display_phone_number: string;
  verified_name: string;
  status: string;
  quality_rating: string;
};

// An approved template that can carry a statement.
export type Template = { name: string; language: string };

// The saved sender and template, as the service confirmed them.
export type Connection = { sender: Sender; template: Template };

// The company name and logo printed on every statement.
export type Branding = { company_name: string; logo_data_url: string };

export function whatsapp_get_config(): Promise<WhatsAppConfigView> {
  return invoke<WhatsAppConfigView>('whatsapp_get_config');
}

// A blank token keeps the stored one.
export function whatsapp_save_config(config: WhatsAppConfig): Promise<WhatsAppConfigView> {
  return invoke<WhatsAppConfigView>('whatsapp_save_config', { config });
}

// Every sender the token reaches; a blank token uses the stored one.
export function whatsapp_discover(config: WhatsAppConfig): Promise<Sender[]> {
  return invoke<Sender[]>('whatsapp_discover', { config });
}

// The qualifying templates of the configuration's business account.
export function whatsapp_templates(config: WhatsAppConfig): Promise<Template[]> {
  return invoke<Template[]>('whatsapp_templates', { config });
}

// Checks the saved configuration, never the edited one.
export function whatsapp_check_connection(): Promise<Connection> {
  return invoke<Connection>('whatsapp_check_connection');
}

// What a batch is prepared from: a saved period, or an unsaved run with the
// inputs its preview was computed from (`user_ids` null: every employee).
export type PayrollSource =
  | { kind: 'period'; period_id: number }
  | { kind: 'preview'; start_date: string; end_date: string; adjustments: PayrollAdjustment[]; user_ids: number[] | null };

// Where one employee's statement stands. The first four are set when the
// batch is prepared and never change; the others follow the outbox row.
export type RecipientStatus =
  | 'missing_phone'
  | 'invalid_phone'
  | 'duplicate_phone'
  | 'missing_calculation'
  | 'ready'
  | 'consent_required'
  | 'sending'
  | 'submitted'
  | 'failed'
  | 'uncertain'
  | 'changed_recipient';

// `delivery_id` null: no statement was frozen for this employee.
export type Recipient = {
  user_id: number;
  name: string;
  phone: string;
  status: RecipientStatus;
  delivery_id: string | null;
  error_code: string | null;
  net_cents: number | null;
  consented: boolean;
};

// `sender` is empty unless the batch was prepared for the cloud connection.
export type Batch = {
  id: string;
  currency: string;
  connection: string;
  sender: string;
  recipients: Recipient[];
};

// Freezes one statement per employee of the source; `locale` is the
// language the statements are written in ("en" or "ar").
export function whatsapp_prepare(source: PayrollSource, locale: string): Promise<Batch> {
  return invoke<Batch>('whatsapp_prepare', { source, locale });
}

// A prepared batch with its recipients' live states.
export function whatsapp_batch_status(batchId: string): Promise<Batch> {
  return invoke<Batch>('whatsapp_batch_status', { batchId });
}

// Sends every ready or failed statement whose employee agreed; answers the
// batch as the run left it.
export function whatsapp_send_batch(batchId: string): Promise<Batch> {
  return invoke<Batch>('whatsapp_send_batch', { batchId });
}

// Records or removes one employee's permission for the batch's number and
// sender; answers the batch read again.
export function whatsapp_set_consent(batchId: string, userId: number, consented: boolean): Promise<Batch> {
  return invoke<Batch>('whatsapp_set_consent', { batchId, userId, consented });
}

// The recipient's number ("+" and digits), checked to still be theirs alone.
export function whatsapp_chat_phone(batchId: string, userId: number): Promise<string> {
  return invoke<string>('whatsapp_chat_phone', { batchId, userId });
}

// One page (from 0) of a prepared statement as a PNG data URL.
export type StatementPreview = { page: number; pages: number; image_data_url: string };

export function statement_preview(deliveryId: string, page: number): Promise<StatementPreview> {
  return invoke<StatementPreview>('statement_preview', { deliveryId, page });
}

export function whatsapp_export_statement(deliveryId: string, path: string): Promise<null> {
  return invoke<null>('whatsapp_export_statement', { deliveryId, path });
}

// The number of PDF files written.
export function whatsapp_export_batch(batchId: string, directory: string): Promise<number> {
  return invoke<number>('whatsapp_export_batch', { batchId, directory });
}

// The user's verdict on a statement whose send could not be told apart.
export function whatsapp_resolve_uncertain(deliveryId: string, submitted: boolean): Promise<null> {
  return invoke<null>('whatsapp_resolve_uncertain', { deliveryId, submitted });
}

export function statement_get_branding(): Promise<Branding> {
  return invoke<Branding>('statement_get_branding');
}

// `logoPath`: a newly chosen logo file (it wins over `removeLogo`), or null
// to keep or remove the stored one.
export function statement_save_branding(companyName: string, logoPath: string | null, removeLogo: boolean): Promise<Branding> {
  return invoke<Branding>('statement_save_branding', { companyName, logoPath, removeLogo });
}

// The service's pages the settings point to, and the start of a chat link.
// Build constants: the link opener admits them as it admits every https link.
export const WHATSAPP_SETUP_GUIDE_URL = 'https://developers.facebook.com/docs/whatsapp/cloud-api/get-started';
export const META_SYSTEM_USERS_URL = 'https://business.facebook.com/settings/system-users';
export const WHATSAPP_CHAT_BASE_URL = 'https://wa.me/';

export function open_whatsapp_setup_guide(): Promise<void> {
  return openUrl(WHATSAPP_SETUP_GUIDE_URL);
}

export function open_meta_business_settings(): Promise<void> {
  return openUrl(META_SYSTEM_USERS_URL);
}

// An employee's chat, for a number written as its digits alone.
export function open_whatsapp_chat(digits: string): Promise<void> {
  return openUrl(WHATSAPP_CHAT_BASE_URL + digits);
}
