// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

// Small dictionaries stand in for the real ones so that a key present only in
// English can be looked up.
vi.mock('../../../../locales/en.json', () => ({
  default: {
    'nav.connected_to': 'Connected to {name}',
    'search.result_one': '1 result',
    'search.result_many': '{count} results',
    'search.counts_attendance_one': '{count} record',
    'search.counts_attendance': '{count} records',
    'settings.whatsapp_hint': 'Use {{1}} for the name',
    'common.save': 'Save',
    'only.english': 'Only in English',
  },
}));
vi.mock('../../../../locales/ar.json', () => ({
  default: {
    'nav.connected_to': 'متصل بـ {name}',
    'search.result_many': '{count} نتيجة',
    'search.counts_attendance_one': 'سجل واحد',
    'search.counts_attendance': '{count} سجلات',
    'settings.whatsapp_hint': 'استخدم {{1}} للاسم',
    'common.save': 'حفظ',
  },
}));

import { current_language, detect_os_language, isolated, set_language, text_direction, translate, translate_count } from './index';

afterEach(() => {
  set_language('en');
  vi.unstubAllGlobals();
});

describe('translate', () => {
  it('starts in English', () => {
    expect(current_language()).toBe('en');
    expect(translate('common.save')).toBe('Save');
  });

  it('falls back to English, then to the key itself', () => {
    set_language('ar');
    expect(translate('common.save')).toBe('حفظ');
    expect(translate('only.english')).toBe('Only in English');
    expect(translate('no.such.key')).toBe('no.such.key');
  });

  it('fills placeholders, keeping those without a value', () => {
    expect(translate('nav.connected_to', {})).toBe('Connected to {name}');
    expect(translate('nav.connected_to', { name: null })).toBe('Connected to {name}');
    expect(translate('nav.connected_to', { name: '<b>Gate</b>' })).toBe('Connected to <b>Gate</b>');
    expect(translate('search.result_many', { count: 0 })).toBe('0 results');
    set_language('ar');
    expect(translate('search.result_many', { count: 12 })).toBe('12 نتيجة');
  });

  it.each([
    ['en', 'search.counts_attendance', 1, '1 record'],
    ['en', 'search.counts_attendance', 0, '0 records'],
    ['en', 'search.counts_attendance', 2, '2 records'],
    ['ar', 'search.counts_attendance', 1, 'سجل واحد'],
    ['ar', 'search.counts_attendance', 3, '3 سجلات'],
    ['en', 'search.result_many', 1, '1 result'],
    ['en', 'search.result_many', 2, '2 results'],
  ])('in %s, %s with %i reads %s', (language, key, count, text) => {
    set_language(language);
    expect(translate_count(key, count)).toBe(text);
  });

  it.each([
    ['ar', '=cmd', 'متصل بـ \u2068=cmd\u2069'],
    ['ar', '123 Ali', 'متصل بـ \u2068123 Ali\u2069'],
    ['ar', '', 'متصل بـ \u2068\u2069'],
    ['en', '=cmd', 'Connected to =cmd'],
    ['fr', 'Omar (2)', 'Connected to Omar (2)'],
  ])('in %s, a typed name %j quoted in a sentence reads %j', (language, name, text) => {
    set_language(language);
    expect(translate('nav.connected_to', { name: isolated(name) })).toBe(text);
  });

  it('returns a text unchanged when no values are given', () => {
    expect(translate('settings.whatsapp_hint')).toBe('Use {{1}} for the name');
    expect(translate('nav.connected_to')).toBe('Connected to {name}');
  });

  it('reads any other code as English, left to right', () => {
    set_language('fr');
    expect(current_language()).toBe('fr');
    expect(translate('common.save')).toBe('Save');
    expect(text_direction()).toBe('ltr');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
  });
});

describe('language and direction', () => {
  it('sets the root lang and dir with the language', () => {
    set_language('ar');
    expect(text_direction()).toBe('rtl');
    expect(document.documentElement.getAttribute('lang')).toBe('ar-EG');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    set_language('en');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
  });

  it.each([
    ['ar-EG', 'ar'],
    ['AR', 'ar'],
    ['en-US', 'en'],
    ['fr', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('reads the reported language %s as %s', (tag, expected) => {
    vi.stubGlobal('navigator', { language: tag });
    expect(detect_os_language()).toBe(expected);
  });
});
