// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { applyLanguage, initialLanguage, localeFromMessage } from './language';

describe('initialLanguage', () => {
  const cases: Array<[string, string, string | null, string, string]> = [
    ['query decides', '?lang=ar', 'en', 'en-US', 'ar'],
    ['unknown query falls to storage', '?lang=fr', 'ar', 'en-US', 'ar'],
    ['storage before browser', '', 'en', 'ar-EG', 'en'],
    ['browser language', '', null, 'AR-eg', 'ar'],
    ['English otherwise', '', null, 'de-DE', 'en'],
  ];
  it.each(cases)('%s', (_name, query, stored, browser, expected) => {
    expect(initialLanguage(query, () => stored, browser)).toBe(expected);
  });

  it('uses English when storage cannot be read', () => {
    const broken = () => {
      throw new Error('denied');
    };
    expect(initialLanguage('', broken, 'ar')).toBe('en');
  });
});

describe('localeFromMessage', () => {
  it('accepts only morvanta-locale objects; unknown locales mean English', () => {
    expect(localeFromMessage({ type: 'morvanta-locale', locale: 'ar' })).toBe('ar');
    expect(localeFromMessage({ type: 'morvanta-locale', locale: 'fr' })).toBe('en');
    expect(localeFromMessage({ type: 'other', locale: 'ar' })).toBeNull();
    expect(localeFromMessage('ar')).toBeNull();
    expect(localeFromMessage(null)).toBeNull();
  });
});

describe('applyLanguage', () => {
  it('switches pages, direction and title, and survives a storage failure', () => {
    document.body.innerHTML =
      '<button id="btn-en"></button><button id="btn-ar"></button><div id="page-en"></div><div id="page-ar" hidden></div>';
    applyLanguage(document, 'ar', () => {
      throw new Error('quota');
    });
    expect(document.getElementById('page-en')!.hidden).toBe(true);
    expect(document.getElementById('page-ar')!.hidden).toBe(false);
    expect(document.documentElement.lang).toBe('ar-EG');
    expect(document.documentElement.dir).toBe('rtl');
    expect(document.title).toBe('سياسة الخصوصية — MorvantaTime');
    const stored: string[] = [];
    applyLanguage(document, 'en', (v) => stored.push(v));
    expect(document.documentElement.dir).toBe('ltr');
    expect(document.getElementById('btn-en')!.classList.contains('active')).toBe(true);
    expect(stored).toEqual(['en']);
  });
});
