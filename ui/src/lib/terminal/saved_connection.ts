// Making a terminal's address the saved connection: the row the next start
// connects to, with the interface language it was made in.
import { save_connection_config } from '../connection_config';
import { current_language } from '../i18n';
import { shell_state } from '../shell/shell_state.svelte';

export async function connection_config_saved(ip: string, port: number, password: number): Promise<void> {
  const locale = current_language();
  await save_connection_config(ip, port, password, locale);
  shell_state.saved_connection = { ip, port, password, locale };
}
