// What a save tells of a name longer than a terminal keeps. The sync writes
// every employee to every terminal that syncs users, and each keeps as many
// bytes of the name as its user record holds: the notice names the fewest,
// among the terminal in use and the terminals that sync users, by the widths
// known for them. Without a known width nothing can be said, and nothing is.
import { isolated, translate } from '../../lib/i18n';
import { show_toast } from '../../lib/shell';
import { list_user_sync_record_widths } from '../../lib/statements';
import { learned_record_widths, name_kept_by_terminal, terminal_name_field_bytes } from '../../lib/terminal';

export type KeptName = { bytes: number; kept: string };

// The name as the narrowest of `widths` keeps it, when that is not the whole
// name.
export function name_cut_by_terminals(name: string, widths: (number | null)[]): KeptName | null {
  let narrowest: { width: number; bytes: number } | null = null;
  for (const width of widths) {
    const bytes = terminal_name_field_bytes(width);
    if (bytes !== null && (narrowest === null || bytes < narrowest.bytes)) narrowest = { width: Number(width), bytes };
  }
  if (narrowest === null) return null;
  const kept = name_kept_by_terminal(name, narrowest.width);
  return kept === name_kept_by_terminal(name, null) ? null : { bytes: narrowest.bytes, kept };
}

export async function tell_name_kept_by_terminals(name: string): Promise<void> {
  let widths: number[];
  try {
    widths = await list_user_sync_record_widths();
  } catch {
    // The employee is saved; the notice is only a hint.
    widths = [];
  }
  const cut = name_cut_by_terminals(name, [learned_record_widths().userRecWidth, ...widths]);
  if (cut === null) return;
  show_toast(translate('users.name_kept_by_terminal', { bytes: cut.bytes, kept: isolated(cut.kept) }), 'warning');
}
