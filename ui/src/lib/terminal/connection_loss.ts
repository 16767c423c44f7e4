// What the shell does when the terminal it holds stops answering: the
// connection counts as lost, the banner and a toast say so, and the
// reconnection to the saved terminal starts. The heartbeat comes here after
// its second missed ping, a pass as soon as the held terminal cannot be
// reached. The banner's "Diagnose connection" tries the saved terminal at
// once; when that fails too, the reconnection starts again, so the toast
// that promised it keeps its word.
import { error_message_text } from '../errors';
import { isolated, translate } from '../i18n';
import { set_connection_lost_busy, show_connection_lost } from '../shell/connection_banner.svelte';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { show_toast } from '../shell/toasts.svelte';
import { connect_and_register, raise_auto_sync_rearm, raise_generation, refuse_during_terminal_work, terminal_display_name } from './keeper';
import { reconnect_with_backoff } from './recovery';

// A saved row without an address names no terminal to reconnect to.
function reconnect_to_saved_terminal(first_failure_toast: boolean): void {
  const saved = shell_state.saved_connection;
  if (saved && saved.ip !== '') void reconnect_with_backoff(saved.ip, saved.port, saved.password, first_failure_toast);
}

// The connected serial stays, so the search after a loss looks for the same
// terminal.
export function lose_connection(): void {
  raise_auto_sync_rearm();
  terminal_state.connected = false;
  terminal_state.device_info = null;
  const text = translate('device.toast.lost_connection');
  show_connection_lost(text);
  show_toast(text, 'warning');
  reconnect_to_saved_terminal(true);
}

// The banner's button: one attempt at the saved terminal, answered in a
// toast. Its failure already told the reason, so the series it starts again
// does not repeat it for its first attempt.
export async function diagnose_connection(): Promise<void> {
  const saved = shell_state.saved_connection;
  if (!saved) {
    show_toast(translate('device.toast.not_connected'), 'warning');
    return;
  }
  if (refuse_during_terminal_work()) return;
  set_connection_lost_busy(true);
  raise_generation();
  try {
    const info = await connect_and_register(saved.ip, saved.port, saved.password);
    show_toast(translate('device.toast.reconnected', { name: isolated(terminal_display_name(info, saved.ip)) }), 'success');
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    if (!terminal_state.connected) reconnect_to_saved_terminal(false);
  } finally {
    set_connection_lost_busy(false);
  }
}
