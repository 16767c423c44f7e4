// The sidebar's language switch: the new language shows at once, and the
// saved connection row keeps it, with the saved terminal's address, port and
// key or the empty defaults when no terminal is saved.
import { save_connection_config } from '../lib/connection_config';
import { error_message_text } from '../lib/errors';
import { set_language } from '../lib/i18n';
import { show_toast } from '../lib/shell';
import { shell_state } from '../lib/shell/shell_state.svelte';

export async function switch_language(code: string): Promise<void> {
  set_language(code);
  const saved = shell_state.saved_connection;
  try {
    await save_connection_config(saved?.ip ?? '', saved?.port ?? 4370, saved?.password ?? 0, code);
  } catch (error) {
    // The language stays for this run; the user learns it was not kept.
    show_toast(error_message_text(error), 'error');
    return;
  }
  if (saved) shell_state.saved_connection = { ...saved, locale: code };
}
