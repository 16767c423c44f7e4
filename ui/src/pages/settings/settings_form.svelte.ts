// The Settings page's workspace fields: loaded once through the page's load
// guards and number ranges, saved through its clamps once every number lies
// in its range, and saved by themselves 600 ms after the last change. A
// restore swaps the whole database under the page, so while one runs nothing
// is saved: a save that waited for it would write the pre-restore values over
// the restored row.
import {
  carried_columns,
  settings_fallbacks,
  settings_page_values,
  settings_save_values,
  type AppSettings,
} from '../../lib/workspace_settings.svelte';
import { clamped_to_ranges, named_range_refusal_text, out_of_range_fields } from './number_ranges';

export const autosave_delay_ms = 600;
export const saved_marker_ms = 2500;

// The columns the page has a control for; the other five are carried through.
export const editable_columns = (Object.keys(settings_fallbacks) as Array<keyof AppSettings>).filter(
  (column) => !(carried_columns as readonly string[]).includes(column),
);

const hours_and_minutes = /^(\d{2}):(\d{2})$/;

// Two digits each, the hour below 24 and the minute below 60.
export function valid_time_of_day(text: unknown): boolean {
  const match = typeof text === 'string' ? hours_and_minutes.exec(text) : null;
  return match !== null && Number(match[1]) < 24 && Number(match[2]) < 60;
}

export function valid_shift_start(text: unknown): boolean {
  return typeof text === 'string' && valid_time_of_day(text.trim());
}

export type SettingsFormDeps = {
  load: () => Promise<AppSettings>;
  save: (row: AppSettings) => Promise<void>;
  notify: (text: string, kind: 'success' | 'error') => void;
  error_text: (error: unknown) => string;
  translate: (key: string, values?: Record<string, unknown>) => string;
};

export class SettingsForm {
  values: AppSettings = $state({ ...settings_fallbacks });
  loading = $state(true);
  saving = $state(false);
  shift_start_invalid = $state(false);
  shop_hours_invalid = $state(false);
  // Number fields refused at the last save for lying outside their range.
  range_refused: Array<keyof AppSettings> = $state([]);
  saved_marker = $state(false);
  // The shell's receiver of every saved row.
  onsave: ((row: AppSettings) => void) | undefined = undefined;

  #deps: SettingsFormDeps;
  #last_saved: AppSettings = { ...settings_fallbacks };
  #autosave_timer: ReturnType<typeof setTimeout> | null = null;
  #marker_timer: ReturnType<typeof setTimeout> | null = null;
  #running: Promise<void> = Promise.resolve();
  #restoring = false;

  constructor(deps: SettingsFormDeps) {
    this.#deps = deps;
  }

  // A failed read leaves the fallbacks; the page stays usable.
  async load(): Promise<void> {
    try {
      const loaded = await this.#deps.load();
      this.values = clamped_to_ranges(settings_page_values(loaded));
      this.#last_saved = { ...loaded };
    } catch (error) {
      this.#deps.notify(this.#deps.error_text(error), 'error');
    }
    this.loading = false;
    // A stored row outside the guards and clamps differs from what the page
    // shows, and is written back at once.
    this.edited();
  }

  build_row(): AppSettings {
    return settings_save_values(this.values, this.#last_saved);
  }

  differs_from_saved(): boolean {
    const row = this.build_row();
    return editable_columns.some((column) => row[column] !== this.#last_saved[column]);
  }

  // Called on every change of a field: a burst of changes gives one write.
  // A refused field brought back inside its range loses its mark at once.
  edited(): void {
    const outside = out_of_range_fields(this.values).map((field) => field.column);
    if (this.range_refused.length > 0) this.range_refused = this.range_refused.filter((column) => outside.includes(column));
    // The save clamps can make a value typed out of range look like the
    // stored one; it is still tried, so that it is refused where it shows.
    if (this.loading || this.#restoring || (!this.differs_from_saved() && outside.length === 0)) return;
    this.#clear_autosave();
    this.#autosave_timer = setTimeout(() => {
      this.#autosave_timer = null;
      void this.save(false);
    }, autosave_delay_ms);
  }

  // Saves run one after another, so a slow write is never overtaken.
  save(explicit: boolean): Promise<void> {
    if (explicit) this.#clear_autosave();
    const next = this.#running.then(() => this.#save_now(explicit));
    this.#running = next;
    return next;
  }

  reset(): void {
    this.values = { ...settings_fallbacks, time_format: this.values.time_format };
    this.shift_start_invalid = false;
    this.shop_hours_invalid = false;
    this.range_refused = [];
    this.edited();
  }

  // Before the database is swapped: no pending or new save, and the running
  // one finished.
  async begin_restore(): Promise<void> {
    this.#restoring = true;
    this.#clear_autosave();
    await this.#running;
  }

  // After a failed restore the page saves again from the next change; after
  // a successful one it is about to reload and saves nothing more.
  end_restore(succeeded: boolean): void {
    if (!succeeded) this.#restoring = false;
  }

  dispose(): void {
    this.#clear_autosave();
    if (this.#marker_timer !== null) clearTimeout(this.#marker_timer);
    this.#marker_timer = null;
  }

  async #save_now(explicit: boolean): Promise<void> {
    if (this.#restoring) return;
    const { notify, translate } = this.#deps;
    // Every field out of its range is marked, whatever else is wrong.
    const refused = out_of_range_fields(this.values);
    this.range_refused = refused.map((field) => field.column);
    if (!valid_shift_start(this.values.shift_start)) {
      this.shift_start_invalid = true;
      if (explicit) notify(translate('settings.invalid_shift_start'), 'error');
      return;
    }
    if (!valid_time_of_day(this.values.shop_open_time) || !valid_time_of_day(this.values.shop_close_time)) {
      this.shop_hours_invalid = true;
      if (explicit) notify(translate('settings.invalid_shop_hours'), 'error');
      return;
    }
    this.shift_start_invalid = false;
    this.shop_hours_invalid = false;
    if (refused.length > 0) {
      if (explicit) notify(named_range_refusal_text(refused[0], translate), 'error');
      return;
    }
    this.saving = true;
    const row = this.build_row();
    try {
      await this.#deps.save(row);
      this.#last_saved = row;
      this.onsave?.({ ...row });
      if (explicit) notify(translate('settings.saved'), 'success');
      else this.#show_marker();
    } catch (error) {
      notify(this.#deps.error_text(error), 'error');
    } finally {
      this.saving = false;
    }
  }

  #show_marker(): void {
    this.saved_marker = true;
    if (this.#marker_timer !== null) clearTimeout(this.#marker_timer);
    this.#marker_timer = setTimeout(() => {
      this.#marker_timer = null;
      this.saved_marker = false;
    }, saved_marker_ms);
  }

  #clear_autosave(): void {
    if (this.#autosave_timer !== null) clearTimeout(this.#autosave_timer);
    this.#autosave_timer = null;
  }
}
