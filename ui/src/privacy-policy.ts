import { applyLanguage, initialLanguage, localeFromMessage, normalise, storageKey } from './privacy/language';

function store(value: string) {
  localStorage.setItem(storageKey, value);
}

function show(value: unknown) {
  applyLanguage(document, normalise(value), store);
}

function start() {
  show(initialLanguage(location.search, () => localStorage.getItem(storageKey), navigator.language ?? ''));
  document.getElementById('btn-en')?.addEventListener('click', () => show('en'));
  document.getElementById('btn-ar')?.addEventListener('click', () => show('ar'));
  window.addEventListener('message', (event) => {
    // Only the Settings page of our own origin may switch the language.
    if (event.origin !== location.origin) return;
    const language = localeFromMessage(event.data);
    if (language) show(language);
  });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
