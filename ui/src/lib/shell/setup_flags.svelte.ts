// The welcome dialog, the setup checklist and the mark that the attendance
// page was opened with data: when each shows, and what this computer keeps
// of them in local storage. Storage that refuses to read or write is passed
// over: the flags then hold for this run only.
import { untrack } from 'svelte';
import { navigation } from './navigation.svelte';
import { shell_state } from './shell_state.svelte';

export const onboarded_storage_key = 'morvanta-onboarded';
export const setup_guide_storage_key = 'morvanta-setup-guide';
export const setup_reviewed_storage_key = 'morvanta-setup-reviewed';

export type SetupFlags = { welcome_open: boolean; checklist_open: boolean; reviewed: boolean };

export const setup_flags: SetupFlags = $state({ welcome_open: false, checklist_open: false, reviewed: false });

// Closed in this run, whether or not the storage kept it.
let welcome_closed = false;

function stored_as_set(key: string): boolean {
  try {
    return localStorage.getItem(key) === '1';
  } catch {
    return false;
  }
}

function store(key: string, value: '0' | '1'): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Kept for this run only.
  }
}

export function read_setup_flags(): void {
  welcome_closed = false;
  setup_flags.welcome_open = false;
  setup_flags.checklist_open = stored_as_set(setup_guide_storage_key);
  setup_flags.reviewed = stored_as_set(setup_reviewed_storage_key);
}

export function open_setup_checklist(): void {
  setup_flags.checklist_open = true;
  store(setup_guide_storage_key, '1');
}

export function hide_setup_checklist(): void {
  setup_flags.checklist_open = false;
  store(setup_guide_storage_key, '0');
}

// Every way of closing the welcome leads to the checklist.
export function close_welcome_dialog(): void {
  setup_flags.welcome_open = false;
  welcome_closed = true;
  open_setup_checklist();
  store(onboarded_storage_key, '1');
}

// Any saved row keeps the welcome away, even one without an address: the
// computer has been used before.
export function welcome_due(ready: boolean, saved_row_exists: boolean, onboarded: boolean): boolean {
  return ready && !saved_row_exists && !onboarded;
}

export function reviewed_due(checklist_open: boolean, current_page: string | null, has_data: boolean): boolean {
  return checklist_open && current_page === 'attendance' && has_data;
}

// Watches the shell for the moments the welcome opens and the review mark
// is earned; returns the function that stops watching.
export function watch_setup_rules(): () => void {
  return $effect.root(() => {
    $effect(() => {
      const ready = shell_state.ready;
      const saved_row_exists = shell_state.saved_connection !== null;
      untrack(() => {
        // A row saved while the welcome is open does not take it away.
        if (setup_flags.welcome_open) return;
        const onboarded = welcome_closed || stored_as_set(onboarded_storage_key);
        if (welcome_due(ready, saved_row_exists, onboarded)) setup_flags.welcome_open = true;
      });
    });

    $effect(() => {
      if (!reviewed_due(setup_flags.checklist_open, navigation.current, shell_state.has_data)) return;
      if (untrack(() => setup_flags.reviewed)) return;
      setup_flags.reviewed = true;
      store(setup_reviewed_storage_key, '1');
    });
  });
}
