// Which language the privacy notice shows, and how it switches.

export type Language = 'en' | 'ar';
export const storageKey = 'morvanta-privacy-lang';

function known(value: string | null | undefined): Language | null {
  return value === 'en' || value === 'ar' ? value : null;
}

export function initialLanguage(query: string, readStored: () => string | null, browserLanguage: string): Language {
  const fromQuery = known(new URLSearchParams(query).get('lang'));
  if (fromQuery) return fromQuery;
  let stored: Language | null = null;
  try {
    stored = known(readStored());
  } catch {
    return 'en';
  }
  if (stored) return stored;
  return browserLanguage.toLowerCase().startsWith('ar') ? 'ar' : 'en';
}

// Any value other than "ar" means English.
export function normalise(value: unknown): Language {
  return value === 'ar' ? 'ar' : 'en';
}

export function localeFromMessage(data: unknown): Language | null {
  if (typeof data !== 'object' || data === null) return null;
  const message = data as { type?: unknown; locale?: unknown };
  if (message.type !== 'morvanta-locale') return null;
  return normalise(message.locale);
}

export function applyLanguage(doc: Document, language: Language, store: (value: string) => void): void {
  const arabic = language === 'ar';
  doc.getElementById('page-en')?.toggleAttribute('hidden', arabic);
  doc.getElementById('page-ar')?.toggleAttribute('hidden', !arabic);
  doc.getElementById('btn-ar')?.classList.toggle('active', arabic);
  doc.getElementById('btn-en')?.classList.toggle('active', !arabic);
  doc.documentElement.lang = arabic ? 'ar-EG' : 'en';
  doc.documentElement.dir = arabic ? 'rtl' : 'ltr';
  doc.title = arabic ? 'سياسة الخصوصية — MorvantaTime' : 'Privacy Policy — MorvantaTime';
  try {
    store(language);
  } catch {
    // Without storage the page still switches; only the memory of the choice is lost.
  }
}
