// The privacy page inside the Settings dialog follows the interface's
// language: it is opened with it and told of every change.
export const privacy_locale_message = 'morvanta-locale';

export function privacy_page_address(language: string): string {
  return `/privacy-policy.html?lang=${encodeURIComponent(language)}`;
}

// Addressed to our own origin only, so the message never reaches a page that
// somehow took the frame's place.
export function tell_privacy_page(frame: HTMLIFrameElement | null, language: string, origin: string): void {
  const target = frame?.contentWindow;
  if (!target) return;
  target.postMessage({ type: privacy_locale_message, locale: language }, origin);
}
