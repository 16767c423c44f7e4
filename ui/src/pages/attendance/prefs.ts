// The page's remembered choices: read once when the page first runs, written
// after every change. Anything stored that is not one of the allowed values
// falls back to its default, key by key, so a damaged entry never blocks the page.
import { anomaly_kinds, type AnomalyKind } from '../../lib/anomalies';

export const prefs_storage_key = 'morvanta-attendance-prefs';

export const view_modes = ['sessions', 'hours', 'records'] as const;
export const group_modes = ['none', 'user', 'date'] as const;
export const sort_keys = ['timestamp', 'name'] as const;
export const sort_directions = ['asc', 'desc'] as const;
export const period_presets = ['today', 'this_week', 'this_month', 'last_month', 'all'] as const;
export const review_filters = ['all', 'approved', 'excused', 'deducted'] as const;

export type ViewMode = (typeof view_modes)[number];
export type GroupMode = (typeof group_modes)[number];
export type SortKey = (typeof sort_keys)[number];
export type SortDirection = (typeof sort_directions)[number];
export type PeriodPreset = (typeof period_presets)[number];
export type ReviewFilter = (typeof review_filters)[number];

export type AttendancePrefs = {
  viewMode: ViewMode;
  groupBy: GroupMode;
  sortKey: SortKey;
  sortDir: SortDirection;
  activePreset: PeriodPreset;
  quickFilter: AnomalyKind[];
  statusFilter: ReviewFilter;
};

export const default_prefs: Readonly<AttendancePrefs> = Object.freeze({
  viewMode: 'sessions',
  groupBy: 'none',
  sortKey: 'timestamp',
  sortDir: 'desc',
  activePreset: 'all',
  quickFilter: [],
  statusFilter: 'all',
});

function one_of<T extends string>(allowed: readonly T[], value: unknown, fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

export function parse_prefs(text: string | null): AttendancePrefs {
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const fresh = { ...default_prefs, quickFilter: [] as AnomalyKind[] };
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return fresh;
  const value = stored as Record<string, unknown>;
  const quick = Array.isArray(value.quickFilter)
    ? value.quickFilter.filter((kind): kind is AnomalyKind => anomaly_kinds.includes(kind as AnomalyKind))
    : [];
  return {
    viewMode: one_of(view_modes, value.viewMode, default_prefs.viewMode),
    groupBy: one_of(group_modes, value.groupBy, default_prefs.groupBy),
    sortKey: one_of(sort_keys, value.sortKey, default_prefs.sortKey),
    sortDir: one_of(sort_directions, value.sortDir, default_prefs.sortDir),
    activePreset: one_of(period_presets, value.activePreset, default_prefs.activePreset),
    quickFilter: [...new Set(quick)],
    statusFilter: one_of(review_filters, value.statusFilter, default_prefs.statusFilter),
  };
}

// Storage may be missing or full; the page then simply forgets.
export function read_prefs(storage: Pick<Storage, 'getItem'> | null = globalThis.localStorage ?? null): AttendancePrefs {
  try {
    return parse_prefs(storage?.getItem(prefs_storage_key) ?? null);
  } catch {
    return parse_prefs(null);
  }
}

export function write_prefs(prefs: AttendancePrefs, storage: Pick<Storage, 'setItem'> | null = globalThis.localStorage ?? null): void {
  try {
    storage?.setItem(prefs_storage_key, JSON.stringify(prefs));
  } catch {
    // Forgetting a preference is harmless.
  }
}
