// The register's own read of the connected terminal's users, for a shell that
// has no sync of all terminals: the users are taken over as employees (a
// slot's local change waiting for a push is kept) and the run is logged.
import { get_users } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { show_toast, terminal_state } from '../../lib/shell';
import { learned_record_widths, normalise_terminal_user_names } from '../../lib/terminal';
import { merge_terminal_users } from '../../lib/statements';

// Reads at the record width learned for the terminal (null lets the backend
// find it). Holds the terminal for the whole read and merge, so no other terminal work
// moves the connection in between. Returns the number of users taken over,
// or null when it did not run or failed (the failure is shown).
export async function pull_terminal_users(): Promise<number | null> {
  if (terminal_state.sync_busy) return null;
  terminal_state.sync_busy = true;
  try {
    const users = normalise_terminal_user_names(await get_users(learned_record_widths().userRecWidth));
    await merge_terminal_users(users);
    show_toast(translate('users.synced', { count: users.length }), 'success');
    return users.length;
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return null;
  } finally {
    terminal_state.sync_busy = false;
  }
}
