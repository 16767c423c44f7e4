// The data tools' operations: backup and restore through the file dialogs,
// the diagnostics report, and the data-health scan with its repair. Each has
// its busy flag; every one clears, except after a successful restore, which
// reloads the interface.
import type {
  DataQualityReport,
  DiagnosticsSummary,
  RecalculationRequest,
  RecalculateSummary,
} from '../../lib/commands';
import type { BackupSummary } from '../../lib/database';
import type { DialogFilter } from '../../lib/plugins/dialog';
import {
  backup_file_name,
  diagnostics_file_name,
  repair_dates,
  scan_range,
  size_text,
} from './data_tools';

export const reload_delay_ms = 800;

type DialogOptions = { title?: string; filters?: DialogFilter[]; defaultPath?: string };

export type DataActionsDeps = {
  save_dialog: (options: DialogOptions) => Promise<string | null>;
  open_dialog: (options: DialogOptions) => Promise<string | null>;
  backup_database: (path: string) => Promise<BackupSummary>;
  restore_database: (path: string) => Promise<BackupSummary>;
  export_diagnostics: (path: string) => Promise<DiagnosticsSummary>;
  diagnose_data_quality: (fromDate: string, toDate: string) => Promise<DataQualityReport>;
  run_recalculation: (request: RecalculationRequest) => Promise<RecalculateSummary>;
  // The settings form stops saving while the database is swapped.
  restore_guard: { begin_restore: () => Promise<void>; end_restore: (succeeded: boolean) => void };
  notify: (text: string, kind: 'success' | 'error') => void;
  translate: (key: string, values?: Record<string, unknown>) => string;
  error_text: (error: unknown) => string;
  raw_error_text: (error: unknown) => string;
  now: () => Date;
  // After a successful restore: every control off, then the reload.
  freeze_controls: () => void;
  reload: () => void;
};

export class DataActions {
  backing_up = $state(false);
  restoring = $state(false);
  exporting = $state(false);
  scanning = $state(false);
  repairing = $state(false);
  report: DataQualityReport | null = $state.raw(null);
  #deps: DataActionsDeps;

  constructor(deps: DataActionsDeps) {
    this.#deps = deps;
  }

  backup(): Promise<void> {
    return this.#save_file({
      name: backup_file_name(this.#deps.now()),
      filter: { name: this.#deps.translate('settings.backup_filter'), extensions: ['enc'] },
      busy: (on) => (this.backing_up = on),
      write: (path) => this.#deps.backup_database(path),
      success_key: 'settings.backup_success',
    });
  }

  // Runs after the user confirmed.
  async restore(): Promise<void> {
    const { translate } = this.#deps;
    const path = await this.#ask_path(() =>
      this.#deps.open_dialog({ filters: [{ name: translate('settings.backup_filter'), extensions: ['enc'] }] }),
    );
    if (path === null) return;
    this.restoring = true;
    const guard = this.#deps.restore_guard;
    await guard.begin_restore();
    try {
      await this.#deps.restore_database(path);
    } catch (error) {
      guard.end_restore(false);
      this.#deps.notify(this.#deps.error_text(error), 'error');
      this.restoring = false;
      return;
    }
    guard.end_restore(true);
    this.#deps.notify(translate('settings.restore_success'), 'success');
    this.#deps.freeze_controls();
    setTimeout(() => this.#deps.reload(), reload_delay_ms);
  }

  export_diagnostics(): Promise<void> {
    return this.#save_file({
      name: diagnostics_file_name(this.#deps.now()),
      filter: { name: this.#deps.translate('settings.diagnostics_filter'), extensions: ['txt'] },
      busy: (on) => (this.exporting = on),
      write: (path) => this.#deps.export_diagnostics(path),
      success_key: 'settings.diagnostics_success',
    });
  }

  async scan(): Promise<void> {
    if (this.scanning) return;
    this.report = null;
    this.scanning = true;
    try {
      const { fromDate, toDate } = scan_range(this.#deps.now());
      this.report = await this.#deps.diagnose_data_quality(fromDate, toDate);
    } catch (error) {
      this.#deps.notify(this.#deps.raw_error_text(error), 'error');
    } finally {
      this.scanning = false;
    }
  }

  // Recalculates the span from the earliest to the latest date with an issue,
  // then scans again.
  async repair(): Promise<void> {
    if (this.repairing) return;
    const { translate, notify } = this.#deps;
    const dates = repair_dates(this.report?.issues ?? []);
    if (dates.length === 0) {
      notify(translate('settings.data_health_clean'), 'success');
      return;
    }
    this.repairing = true;
    try {
      await this.#deps.run_recalculation({
        fromDate: dates[0],
        toDate: dates[dates.length - 1],
        userId: null,
        dryRun: false,
        skipFinalizedPeriods: false,
      });
      notify(translate('settings.data_health_recalculated', { count: dates.length }), 'success');
      this.report = null;
      void this.scan();
    } catch (error) {
      notify(this.#deps.raw_error_text(error), 'error');
    } finally {
      this.repairing = false;
    }
  }

  // Asks where to write with a proposed name, writes, and reports the path
  // and size.
  async #save_file(file: {
    name: string;
    filter: DialogFilter;
    busy: (on: boolean) => void;
    write: (path: string) => Promise<{ path: string; bytes: number }>;
    success_key: string;
  }): Promise<void> {
    const path = await this.#ask_path(() => this.#deps.save_dialog({ defaultPath: file.name, filters: [file.filter] }));
    if (path === null) return;
    file.busy(true);
    try {
      const summary = await file.write(path);
      this.#deps.notify(this.#deps.translate(file.success_key, { path: summary.path, size: size_text(summary.bytes) }), 'success');
    } catch (error) {
      this.#deps.notify(this.#deps.error_text(error), 'error');
    } finally {
      file.busy(false);
    }
  }

  // A dialog that fails is reported; a cancelled one ends the operation.
  async #ask_path(ask: () => Promise<string | null>): Promise<string | null> {
    try {
      return await ask();
    } catch (error) {
      this.#deps.notify(this.#deps.error_text(error), 'error');
      return null;
    }
  }
}
