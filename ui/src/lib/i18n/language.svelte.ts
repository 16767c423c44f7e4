// The interface's language: "en" while the code loads; every text on screen is
// computed from it, so a change redraws the texts at once without a reload.
import en from '../../../../locales/en.json';
import ar from '../../../../locales/ar.json';

export type Dictionary = Record<string, string>;

const dictionaries: Record<string, Dictionary> = { en, ar };
const english: Dictionary = en;

const state = $state({ language: 'en' });

export function current_language(): string {
  return state.language;
}

// Any code is taken as it stands (a hand-edited saved row, say); texts and
// layout then fall back to English.
export function set_language(code: string): void {
  state.language = code;
  apply_document_language(code);
}

export function text_direction(): 'rtl' | 'ltr' {
  return state.language === 'ar' ? 'rtl' : 'ltr';
}

function apply_document_language(code: string): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('lang', code === 'ar' ? 'ar-EG' : 'en');
  root.setAttribute('dir', code === 'ar' ? 'rtl' : 'ltr');
}

export function detect_os_language(): 'ar' | 'en' {
  const tag = typeof navigator === 'undefined' ? '' : (navigator.language ?? '');
  return tag.toLowerCase().startsWith('ar') ? 'ar' : 'en';
}

const placeholder = /\{([A-Za-z0-9_]+)\}/g;

export function translate(key: string, values?: Record<string, unknown>): string {
  const own = dictionaries[state.language];
  const text = (own && Object.hasOwn(own, key) ? own[key] : undefined)
    ?? (Object.hasOwn(english, key) ? english[key] : undefined)
    ?? key;
  if (values === undefined) return text;
  // Names and texts from terminals go in as plain text; the caller renders the
  // result as text, never as markup.
  return text.replace(placeholder, (whole, name: string) => {
    if (!Object.hasOwn(values, name)) return whole;
    const value = values[name];
    return value === null || value === undefined ? whole : String(value);
  });
}

// A name or other typed text put inside a sentence of a right-to-left page:
// set apart by first-strong and pop isolates, so "=cmd", "123 Ali" or
// "Omar (2)" reads in its own order and not in the sentence's. Left-to-right
// sentences take it as it stands.
const first_strong_isolate = String.fromCodePoint(0x2068);
const pop_directional_isolate = String.fromCodePoint(0x2069);

export function isolated(text: string): string {
  return text_direction() === 'rtl' ? first_strong_isolate + text + pop_directional_isolate : text;
}

// A count with its noun: for exactly one, the "_one" text of the key's stem
// (the key without a "_many" or "_other" ending) where the dictionary has it,
// else the key's own; the count fills {count}. Texts for other counts are
// worded to read right for any number, so one rule serves both languages.
export function translate_count(key: string, count: number, values: Record<string, unknown> = {}): string {
  const one = `${key.replace(/_(?:many|other)$/, '')}_one`;
  return translate(count === 1 && Object.hasOwn(english, one) ? one : key, { ...values, count });
}
