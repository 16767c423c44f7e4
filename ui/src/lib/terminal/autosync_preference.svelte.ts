// Whether the connected terminal is polled automatically and how often. A
// per-computer choice, so it lives in local storage; the first read of a run
// fills it, later reads keep what this run set.
export type AutosyncPreference = { enabled: boolean; intervalSec: number };

const storage_key = 'morvanta-autosync';
export const default_autosync_preference: Readonly<AutosyncPreference> = Object.freeze({ enabled: true, intervalSec: 30 });

const preference: AutosyncPreference = $state({ ...default_autosync_preference });
let loaded = false;

export function autosync_preference(): AutosyncPreference {
  return preference;
}

function valid_interval(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 5 && value <= 600;
}

export function parse_autosync_preference(text: string | null): AutosyncPreference {
  if (text === null) return { ...default_autosync_preference };
  if (text === '0') return { enabled: false, intervalSec: default_autosync_preference.intervalSec };
  if (text === '1') return { ...default_autosync_preference };
  try {
    const value: unknown = JSON.parse(text);
    if (value !== null && typeof value === 'object') {
      const { enabled, intervalSec } = value as Record<string, unknown>;
      if (typeof enabled === 'boolean' && valid_interval(intervalSec)) return { enabled, intervalSec };
    }
  } catch {
    // Unreadable text counts as no choice.
  }
  return { ...default_autosync_preference };
}

export function load_autosync_preference(): void {
  if (loaded) return;
  loaded = true;
  let text: string | null = null;
  try {
    text = localStorage.getItem(storage_key);
  } catch {
    text = null;
  }
  Object.assign(preference, parse_autosync_preference(text));
}

// The Settings page offers fixed choices, so the interval is kept as given.
export function save_autosync_preference(next: AutosyncPreference): void {
  loaded = true;
  preference.enabled = next.enabled;
  preference.intervalSec = next.intervalSec;
  try {
    localStorage.setItem(storage_key, JSON.stringify({ enabled: next.enabled, intervalSec: next.intervalSec }));
  } catch {
    // Storage refused: the choice holds for this run only.
  }
}

// For tests and a fresh shell: the next load reads storage again.
export function reset_autosync_preference(): void {
  loaded = false;
  Object.assign(preference, default_autosync_preference);
}
