// The Settings page's tabs, in order, and the one this computer last chose.
export const settings_tabs = ['general', 'policies', 'data', 'updates', 'about'] as const;
export type SettingsTab = (typeof settings_tabs)[number];

export const settings_tab_key = 'morvanta-settings-tab';

export function read_settings_tab(): SettingsTab {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(settings_tab_key);
  } catch {
    stored = null;
  }
  return (settings_tabs as readonly string[]).includes(stored ?? '') ? (stored as SettingsTab) : 'general';
}

export function store_settings_tab(tab: SettingsTab): void {
  try {
    localStorage.setItem(settings_tab_key, tab);
  } catch {
    // Storage refused: the tab holds for this visit only.
  }
}
