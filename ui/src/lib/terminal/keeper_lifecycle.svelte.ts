// What runs by itself: the hand-off of the saved connection to the start-up
// run once the shell has loaded it (and again when another terminal address
// is saved), and the heartbeat and the automatic sync while connected.
import { untrack } from 'svelte';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { autosync_preference } from './autosync_preference.svelte';
import { start_autosync_timer } from './autosync_timer';
import { start_connection_heartbeat } from './heartbeat';
import { auto_connect_at_startup } from './recovery';

// Returns the function that tears it all down.
export function start_connection_keeper(): () => void {
  // A language switch rewrites the saved row with the same address: that is
  // no new terminal to connect to.
  let handed = '';
  return $effect.root(() => {
    $effect(() => {
      const saved = shell_state.saved_connection;
      if (!shell_state.ready || !saved || saved.ip === '') return;
      const key = `${saved.ip}|${saved.port}|${saved.password}`;
      if (key === handed) return;
      handed = key;
      untrack(() => void auto_connect_at_startup(saved.ip, saved.port, saved.password));
    });

    $effect(() => {
      if (!terminal_state.connected) return;
      return untrack(() => start_connection_heartbeat());
    });

    $effect(() => {
      if (!terminal_state.connected) return;
      void terminal_state.auto_sync_rearm;
      const preference = autosync_preference();
      void preference.enabled;
      void preference.intervalSec;
      return untrack(() => start_autosync_timer());
    });
  });
}
