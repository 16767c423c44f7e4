// The shell's start-up: the pages' code, the pairing module, text size and
// language, then side by side the saved state, the update check, the version
// check and the first data load, the minute's recount and the catch-all for
// failures nothing else handled.
import { check_kill_switch } from '../commands';
import { load_connection_config } from '../connection_config';
import { error_message_text, fetch_startup_warning } from '../errors';
import { detect_os_language, load_text_size, set_language, translate } from '../i18n';
import { load_session_core_module } from '../pairing';
import { load_app_settings, set_workspace_settings, settings_fallbacks, type AppSettings } from '../workspace_settings.svelte';
import { load_workspace_data, recount_on_tick } from './data_load';
import { hide_connection_lost } from './connection_banner.svelte';
import { attendance_view_intent, new_employee_intent, payroll_view_intent } from './intents.svelte';
import { install_page_table, start_loading_all_pages, type PageSource } from './navigation.svelte';
import { palette_state } from './palette.svelte';
import { recovered_notice_key, recovered_notice_ms, take_recovered_flag } from './recovery_notice';
import { reset_search } from './search.svelte';
import { shell_operations } from './operations';
import { open_setup_checklist, read_setup_flags, watch_setup_rules } from './setup_flags.svelte';
import { initial_shell_state, punch_cache, shell_state } from './shell_state.svelte';
import { initial_terminal_state, terminal_state } from './terminal_state.svelte';
import { show_toast, toasts } from './toasts.svelte';
import { check_for_update, update_state, type UpdaterClient } from './update.svelte';

export const app_version = 'v3.0.0';
export const product_id = 'morvantatime';
export const product_name = 'MorvantaTime';
// Shown as it stands when the maker's answer gives no reason of its own.
export const default_blocked_reason = 'This version has been blocked. Please update.';
export const anomaly_recount_interval_ms = 60_000;

// `read_ahead` starts the start page's first reads as soon as the settings
// are read, before the page has shown and before the shell's own large reads;
// those wait for what it returns.
export type ShellStartOptions = {
  pages: readonly PageSource[];
  updater: UpdaterClient;
  read_ahead?: (settings: AppSettings) => Promise<unknown> | void;
};

function reset_shell_state(): void {
  Object.assign(shell_state, initial_shell_state());
  punch_cache.punches = [];
  punch_cache.employees = [];
  punch_cache.schedule = new Map();
  Object.assign(terminal_state, initial_terminal_state());
  Object.assign(attendance_view_intent, { key: -1, mode: 'records', anomalies: null });
  Object.assign(payroll_view_intent, { key: -1, view: 'run' });
  new_employee_intent.key = 0;
  update_state.pending = null;
  update_state.installing = false;
  update_state.progress = null;
  update_state.failed = false;
  toasts.length = 0;
  hide_connection_lost();
  palette_state.close();
  reset_search();
  set_workspace_settings({ ...settings_fallbacks });
}

// The saved language counts only from a row that names a terminal: a row
// written by a language switch alone says nothing about where it was made.
async function read_saved_state(settings_read: Promise<AppSettings>): Promise<void> {
  try {
    const [row, settings] = await Promise.all([load_connection_config(), settings_read]);
    shell_state.saved_connection = row;
    set_workspace_settings(settings);
    fetch_startup_warning().then(
      (warning) => {
        if (warning !== null) show_toast(warning, 'warning');
      },
      () => undefined,
    );
    if (row && typeof row.ip === 'string' && row.ip !== '') set_language(row.locale);
  } catch {
    // Either read failed: the workspace opens with the fallbacks, no saved
    // connection and the operating system's language.
  }
}

async function check_version(): Promise<void> {
  let answer;
  try {
    answer = await check_kill_switch(product_id, app_version);
  } catch {
    return;
  }
  if (answer?.blocked !== true) return;
  shell_state.blocked_reason = typeof answer.reason === 'string' && answer.reason !== '' ? answer.reason : default_blocked_reason;
  shell_state.blocked = true;
}

// Returns the function that stops the shell's timer and handler.
export function start_shell(options: ShellStartOptions): () => void {
  reset_shell_state();
  const recovered = take_recovered_flag();
  install_page_table(options.pages);
  void load_session_core_module();
  load_text_size();
  set_language(detect_os_language());
  read_setup_flags();
  shell_operations.open_setup = open_setup_checklist;
  const stop_setup_rules = watch_setup_rules();

  // The reads go out in the order they are needed, before the main thread
  // turns to drawing: the settings, then the start page's reads (they need
  // only the settings), then, once those are answered, the shell's data load,
  // which reads every punch and would hold the database up for them. The
  // workspace is drawn as that load sets out. The other pages' code and
  // the maker's checks wait until the punches are in: before, they would take
  // the connections the reads need.
  const settings_read = load_app_settings();
  const read_ahead = options.read_ahead;
  const start_page_reads = read_ahead ? settings_read.then(read_ahead).catch(() => undefined) : undefined;
  let stopped = false;
  let drawing: ReturnType<typeof setTimeout> | undefined;
  const after_first_reads = () => {
    if (stopped) return;
    start_loading_all_pages();
    void check_for_update(options.updater);
    void check_version();
  };
  void Promise.all([read_saved_state(settings_read), start_page_reads]).then(() => {
    if (stopped) return;
    // Told once the saved language is known, in the language the workspace opens in.
    if (recovered) show_toast(translate(recovered_notice_key), 'warning', recovered_notice_ms);
    void load_workspace_data(after_first_reads).then((loaded) => {
      // For profiling and the benchmark: when the first load and counts ended.
      if (loaded) {
        performance.mark('mt-shell-data-loaded', {
          detail: { punches: loaded.punches.length, anomalies: shell_state.anomaly_count },
        });
      }
    });
    drawing = setTimeout(() => (shell_state.ready = true), 0);
  });
  const recount = setInterval(() => {
    if (punch_cache.punches.length > 0) void recount_on_tick();
  }, anomaly_recount_interval_ms);
  const on_rejection = (event: PromiseRejectionEvent) => {
    const reason = event.reason ?? event;
    show_toast(error_message_text(reason), 'error');
  };
  window.addEventListener('unhandledrejection', on_rejection);
  return () => {
    stop_setup_rules();
    stopped = true;
    clearTimeout(drawing);
    clearInterval(recount);
    window.removeEventListener('unhandledrejection', on_rejection);
  };
}
