// The heartbeat of the connected terminal: one ping per period, skipped while
// other terminal work runs, so a pass or a background connection never reads
// as a lost terminal. One missed ping is tolerated; the second in a row ends
// the connection and starts the reconnection.
import { ping_device } from '../commands/terminal';
import { terminal_state } from '../shell/terminal_state.svelte';
import { lose_connection } from './connection_loss';
import { keeper_environment } from './keeper';
import { read_sync_timings } from './timings';

const missed_pings_of_a_loss = 2;

// Runs while connected; returns the function that stops it.
export function start_connection_heartbeat(): () => void {
  let stopped = false;
  let missed = 0;
  let in_flight = false;
  const { heartbeatMs } = read_sync_timings();

  async function beat(): Promise<void> {
    if (stopped || in_flight || terminal_state.sync_busy || terminal_state.auto_connecting) return;
    in_flight = true;
    try {
      await ping_device();
      missed = 0;
    } catch {
      missed += 1;
      if (missed >= missed_pings_of_a_loss && !stopped) {
        missed = 0;
        lose_connection();
      }
    } finally {
      in_flight = false;
    }
  }

  const stop_beats = keeper_environment.repeat(heartbeatMs, beat);
  return () => {
    stopped = true;
    stop_beats();
  };
}
