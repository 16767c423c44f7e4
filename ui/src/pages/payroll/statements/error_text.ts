// Every failure the statements dialog shows, from the delivery commands'
// short codes. Anything unknown (a network code, a message text, a thrown
// object) reads as the generic text, so no raw code reaches the screen.
import { translate } from '../../../lib/i18n';

// Codes with a text of their own; the key is "payroll.whatsapp.error." + code.
export const whatsapp_error_codes = [
  'config_read',
  'config_save',
  'config_invalid',
  'consent_required',
  'payroll_invalid',
  'config_changed',
  'batch_missing',
  'database',
  'pdf',
  'pdf_save',
  'official_connection_required',
  'sender_missing',
  'sender_unavailable',
  'template_unavailable',
  'connection_network',
  'connection_response',
  'branding_read',
  'branding_save',
  'branding_invalid',
  'logo_invalid',
] as const;

const known = new Set<string>(whatsapp_error_codes);

// The provider's own code ("meta_131026") or an HTTP status ("http_502").
const provider_code = /^(?:meta|http)_\d+$/;

export function whatsapp_error_text(error: unknown): string {
  if (typeof error === 'string') {
    if (provider_code.test(error)) return translate('payroll.whatsapp.provider_code', { code: error });
    const key = 'payroll.whatsapp.error.' + error;
    if (known.has(error)) return translate(key);
  }
  return translate('payroll.whatsapp.error.generic');
}
