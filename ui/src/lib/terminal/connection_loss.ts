// What the shell does when the terminal it holds stops answering: the
// connection counts as lost, the banner and a toast say so, and the
// reconnection to the saved terminal starts. The heartbeat comes here after
// its second missed ping, a pass as soon as the held terminal cannot be
// reached.
import { translate } from '../i18n';
import { show_connection_lost } from '../shell/connection_banner.svelte';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { show_toast } from '../shell/toasts.svelte';
import { raise_auto_sync_rearm } from './keeper';
import { reconnect_with_backoff } from './recovery';

// The connected serial stays, so the search after a loss looks for the same
// terminal.
export function lose_connection(): void {
  raise_auto_sync_rearm();
  terminal_state.connected = false;
  terminal_state.device_info = null;
  const text = translate('device.toast.lost_connection');
  show_connection_lost(text);
  show_toast(text, 'warning');
  const saved = shell_state.saved_connection;
  if (saved && saved.ip !== '') void reconnect_with_backoff(saved.ip, saved.port, saved.password);
}
