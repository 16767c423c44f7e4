// When the window's page process ends, the window loads the interface again
// with this flag in the address (src/shell/web_process_recovery.hpp), and the
// interface says so: what the user was doing has gone. The flag is taken out
// of the address at once, so a later reload (after a restore) says nothing.
const recovered_flag = 'recovered';

export const recovered_notice_key = 'app.window_stopped.reloaded';
// Longer than a notification's usual 4 s: it explains a blank moment the user
// did not cause.
export const recovered_notice_ms = 10_000;

export function take_recovered_flag(): boolean {
  const address = new URL(location.href);
  if (!address.searchParams.has(recovered_flag)) return false;
  address.searchParams.delete(recovered_flag);
  history.replaceState(history.state, '', address.pathname + address.search + address.hash);
  return true;
}
