// The texts the statements dialog shows for the delivery commands' failures,
// in both languages.
import { afterEach, describe, expect, it } from 'vitest';
import { set_language, translate } from '../../../lib/i18n';
import { whatsapp_error_codes, whatsapp_error_text } from './error_text';

afterEach(() => set_language('en'));

describe.each(['en', 'ar'] as const)('whatsapp_error_text (%s)', (language) => {
  const generic = () => translate('payroll.whatsapp.error.generic');

  it.each(['meta_131026', 'http_502'])('shows the provider code of %s', (code) => {
    set_language(language);
    expect(whatsapp_error_text(code)).toBe(translate('payroll.whatsapp.provider_code', { code }));
    expect(whatsapp_error_text(code)).toContain(code);
  });

  it.each<[string, unknown]>([
    ['a network code', 'network'],
    ['the locale code', 'locale'],
    ['a send network code', 'send_network'],
    ['a prefix without digits', 'meta_'],
    ['a provider code with more after it', 'http_502 bad gateway'],
    ['a message text', 'Failed to get app data dir: gone'],
    ['an object', { type: 'Timeout' }],
    ['an error', new Error('database')],
    ['nothing', undefined],
  ])('shows the generic text for %s', (_what, value) => {
    set_language(language);
    expect(whatsapp_error_text(value)).toBe(generic());
  });

  it('has a text of its own for every known code', () => {
    set_language(language);
    const texts = whatsapp_error_codes.map((code) => whatsapp_error_text(code));
    for (const [index, code] of whatsapp_error_codes.entries()) {
      expect(texts[index]).toBe(translate(`payroll.whatsapp.error.${code}`));
      expect(texts[index]).not.toContain('payroll.');
    }
    expect(new Set([...texts, generic()]).size).toBe(whatsapp_error_codes.length + 1);
  });
});

it('reads the database failure as the send history text', () => {
  expect(whatsapp_error_text('database')).toBe('Could not save or read the send history. Please retry.');
  expect(whatsapp_error_text('payroll_invalid')).toBe('Resolve the payroll calculation issues before preparing statements.');
});
