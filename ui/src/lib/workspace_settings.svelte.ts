// The workspace settings row (app_settings, id 1) as the interface reads and
// writes it, the in-memory store every page reads, and the Settings page's
// load guards and save clamps.
import { open_ui_database, type SqlValue } from './database';
import { set_time_format_source } from './i18n';

export type AppSettings = {
  app_title: string;
  app_subtitle: string;
  shift_start: string;
  overtime_threshold: number;
  weekly_hours_cap: number;
  staffing_morning: number;
  staffing_evening: number;
  staffing_night: number;
  staffing_on_call: number;
  late_grace_minutes: number;
  early_leave_grace_minutes: number;
  default_expected_work_minutes: number;
  punch_rounding_minutes: number;
  max_loan_net_pct: number;
  time_format: string;
  shop_open_time: string;
  shop_close_time: string;
  capture_buffer_minutes: number;
  unscheduled_pairing_enabled: number;
  unscheduled_max_window_hours: number;
  unscheduled_min_session_minutes: number;
  auto_checkout_hours: number;
  lunch_deduction_minutes: number;
  merge_gap_minutes: number;
};

// The interface's fallbacks, which differ from the schema defaults for the
// two grace periods, the pairing window and the automatic check-out.
export const settings_fallbacks: Readonly<AppSettings> = Object.freeze({
  app_title: '',
  app_subtitle: '',
  shift_start: '09:00',
  overtime_threshold: 8,
  weekly_hours_cap: 40,
  staffing_morning: 3,
  staffing_evening: 2,
  staffing_night: 2,
  staffing_on_call: 1,
  late_grace_minutes: 10,
  early_leave_grace_minutes: 10,
  default_expected_work_minutes: 480,
  punch_rounding_minutes: 0,
  max_loan_net_pct: 50,
  time_format: '12h',
  shop_open_time: '09:00',
  shop_close_time: '04:00',
  capture_buffer_minutes: 60,
  unscheduled_pairing_enabled: 1,
  unscheduled_max_window_hours: 21,
  unscheduled_min_session_minutes: 15,
  auto_checkout_hours: 21,
  lunch_deduction_minutes: 0,
  merge_gap_minutes: 60,
});

const columns = Object.keys(settings_fallbacks) as Array<keyof AppSettings>;

// Fields the save fills in when absent; the other thirteen go as they are, so
// that the row's NOT NULL constraints refuse an incomplete record.
const filled_on_save = new Set<keyof AppSettings>([
  'default_expected_work_minutes',
  'time_format',
  'shop_open_time',
  'shop_close_time',
  'capture_buffer_minutes',
  'unscheduled_pairing_enabled',
  'unscheduled_max_window_hours',
  'unscheduled_min_session_minutes',
  'auto_checkout_hours',
  'lunch_deduction_minutes',
  'merge_gap_minutes',
]);

const load_statement = `SELECT ${columns.join(', ')} FROM app_settings WHERE id = 1`;
const save_statement =
  `INSERT OR REPLACE INTO app_settings (id, ${columns.join(', ')}) VALUES (1, ` +
  columns.map((_, index) => `$${index + 1}`).join(', ') +
  ')';

export async function load_app_settings(): Promise<AppSettings> {
  const db = await open_ui_database();
  const rows = await db.select<Record<string, unknown>>(load_statement);
  const row = rows[0] ?? {};
  const settings = { ...settings_fallbacks } as Record<string, unknown>;
  for (const column of columns) {
    const value = row[column];
    if (value !== null && value !== undefined) settings[column] = value;
  }
  return settings as AppSettings;
}

export async function save_app_settings(settings: Partial<AppSettings>): Promise<void> {
  // INSERT OR REPLACE puts a column's schema default in place of a NULL, so a
  // missing grace period would be saved as the schema's 5 instead of refused:
  // a missing required field is refused here, with the database's own text.
  const missing = columns.find((column) => !filled_on_save.has(column) && (settings[column] ?? null) === null);
  if (missing !== undefined) throw `NOT NULL constraint failed: app_settings.${missing}`;
  const values: SqlValue[] = columns.map((column) => {
    const value = settings[column];
    if ((value === undefined || value === null) && filled_on_save.has(column)) return settings_fallbacks[column];
    return value as SqlValue;
  });
  const db = await open_ui_database();
  await db.execute(save_statement, values);
}

export const workspace_settings_store: AppSettings = $state({ ...settings_fallbacks });

export function set_workspace_settings(settings: AppSettings): void {
  Object.assign(workspace_settings_store, settings);
}

set_time_format_source(() => workspace_settings_store.time_format);

const is_number = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const is_text = (value: unknown): value is string => typeof value === 'string';

// The Settings page starts from the fallbacks and takes a loaded value only
// when it passes the field's guard.
export function settings_page_values(loaded: Partial<Record<keyof AppSettings, unknown>>): AppSettings {
  const page: AppSettings = { ...settings_fallbacks };
  const take = <K extends keyof AppSettings>(key: K, accept: (value: unknown) => boolean, adjust = (v: unknown) => v) => {
    const value = loaded[key];
    if (accept(value)) page[key] = adjust(value) as AppSettings[K];
  };
  take('app_title', is_text);
  take('app_subtitle', is_text);
  for (const key of ['shift_start', 'shop_open_time', 'shop_close_time'] as const) {
    take(key, (v) => is_text(v) && v !== '');
  }
  for (const key of ['overtime_threshold', 'weekly_hours_cap'] as const) take(key, (v) => is_number(v) && v > 0);
  for (const key of ['late_grace_minutes', 'early_leave_grace_minutes'] as const) {
    take(key, (v) => is_number(v) && v >= 0);
  }
  take('time_format', (v) => v === '12h' || v === '24h');
  for (const key of ['unscheduled_max_window_hours', 'auto_checkout_hours'] as const) {
    take(key, is_number, (v) => Math.min(v as number, 48));
  }
  for (const key of [
    'punch_rounding_minutes',
    'max_loan_net_pct',
    'capture_buffer_minutes',
    'unscheduled_pairing_enabled',
    'unscheduled_min_session_minutes',
    'lunch_deduction_minutes',
    'merge_gap_minutes',
  ] as const) {
    take(key, is_number);
  }
  return page;
}

// The columns the Settings page has no control for.
export const carried_columns = [
  'staffing_morning',
  'staffing_evening',
  'staffing_night',
  'staffing_on_call',
  'default_expected_work_minutes',
] as const satisfies ReadonlyArray<keyof AppSettings>;

// What the Settings page writes: its values with the few clamps it applies,
// and the fields it has no control for carried through from the loaded row.
export function settings_save_values(
  page: AppSettings,
  loaded: Partial<Record<keyof AppSettings, unknown>>,
): AppSettings {
  const saved: AppSettings = { ...page };
  const buffer = Math.round(page.capture_buffer_minutes);
  saved.capture_buffer_minutes = Math.min(720, Math.max(0, buffer));
  saved.unscheduled_max_window_hours = Math.min(page.unscheduled_max_window_hours, 48);
  saved.auto_checkout_hours = Math.min(page.auto_checkout_hours, 48);
  for (const key of carried_columns) {
    const value = loaded[key];
    saved[key] = is_number(value) ? value : settings_fallbacks[key];
  }
  return saved;
}
