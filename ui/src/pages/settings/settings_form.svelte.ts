// The Settings page's workspace fields: loaded once through the page's load
// guards and number ranges, saved through its clamps, and saved by themselves
// 600 ms after the last change. A field that cannot be saved as typed is held
// at its stored value while the rest of the row is saved (refusals.ts). A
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
import { clamped_to_ranges, out_of_range_fields } from './number_ranges';
import { held_values, refusals, type Refusal } from './refusals';

export const autosave_delay_ms = 600;
export const saved_marker_ms = 2500;

// The columns the page has a control for; the other five are carried through.
export const editable_columns = (Object.keys(settings_fallbacks) as Array<keyof AppSettings>).filter(
  (column) => !(carried_columns as readonly string[]).includes(column),
);

export type SettingsFormDeps = {
  load: () => Promise<AppSettings>;
  save: (row: AppSettings) => Promise<void>;
  notify: (text: string, kind: 'success' | 'error') => void;
  error_text: (error: unknown) => string;
  translate: (key: string, values?: Record<string, unknown>) => string;
  // Whether the field's control is on screen now, as the page lays it out.
  on_screen: (column: keyof AppSettings, values: AppSettings) => boolean;
};

export class SettingsForm {
  values: AppSettings = $state({ ...settings_fallbacks });
  loading = $state(true);
  saving = $state(false);
  shift_start_invalid = $state(false);
  shop_hours_invalid = $state(false);
  // Number fields refused at the last save for lying outside their range;
  // the two marks above are set by the same save.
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
  // Refusals out of sight that a notification has named: named once while
  // they stay out of sight, again once seen and hidden anew.
  #named_unseen = new Set<string>();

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

  // A refused field goes as it was stored, read as the page opened it.
  build_row(refused: readonly Refusal[] = refusals(this.values)): AppSettings {
    const stored = clamped_to_ranges(settings_page_values(this.#last_saved));
    return settings_save_values(held_values(this.values, refused, stored), this.#last_saved);
  }

  differs_from_saved(row: AppSettings = this.build_row()): boolean {
    return editable_columns.some((column) => row[column] !== this.#last_saved[column]);
  }

  // Called on every change of a field: a burst of changes gives one write.
  edited(): void {
    this.#unmark_fields_that_read();
    // A refused value leaves the built row as stored; the save still runs,
    // so that the value is marked where it shows.
    if (this.loading || this.#restoring || (!this.differs_from_saved() && refusals(this.values).length === 0)) return;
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
    const { notify, translate, on_screen } = this.#deps;
    // Every refused field is marked, whatever else is wrong.
    const refused = refusals(this.values);
    this.shift_start_invalid = refused.some((refusal) => refusal.key === 'shift_start');
    this.shop_hours_invalid = refused.some((refusal) => refusal.key === 'shop_hours');
    this.range_refused = out_of_range_fields(this.values).map((field) => field.column);
    // An explicit save names each one; an automatic save names those out of
    // sight, where no mark tells the owner that the field was not saved.
    const unseen = refused.filter((refusal) => !refusal.held.some((column) => on_screen(column, this.values)));
    const named = explicit ? refused : unseen.filter((refusal) => !this.#named_unseen.has(refusal.key));
    this.#named_unseen = new Set(unseen.map((refusal) => refusal.key));
    for (const refusal of named) notify(refusal.text(translate), 'error');
    const row = this.build_row(refused);
    if (!explicit && !this.differs_from_saved(row)) return;
    this.saving = true;
    try {
      await this.#deps.save(row);
      this.#last_saved = row;
      this.onsave?.({ ...row });
      if (!explicit) this.#show_marker();
      else if (refused.length === 0) notify(translate('settings.saved'), 'success');
    } catch (error) {
      notify(this.#deps.error_text(error), 'error');
    } finally {
      this.saving = false;
    }
  }

  // A marked field that reads again loses its mark at once, also when it is
  // typed back to its stored value and no save follows; a new mark waits
  // for the save.
  #unmark_fields_that_read(): void {
    const refused = refusals(this.values).map((refusal) => refusal.key);
    if (this.shift_start_invalid && !refused.includes('shift_start')) this.shift_start_invalid = false;
    if (this.shop_hours_invalid && !refused.includes('shop_hours')) this.shop_hours_invalid = false;
    if (this.range_refused.length > 0) this.range_refused = this.range_refused.filter((column) => refused.includes(column));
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
