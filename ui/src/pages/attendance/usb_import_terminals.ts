// Which terminal a USB export came from. A file names none, so the dialog
// asks: the terminal's identity mappings then file each punch under its
// employee at once, for good. "Another terminal / not known" keeps the file's
// user numbers, and the next network sync of a registered terminal files
// those that are its punches. That is the answer offered, even with one
// terminal registered: a file from a terminal read only by USB (a kitchen's,
// a back room's) would otherwise take the registered one's mappings. The user
// who names a terminal is told how many punches its mappings move.
import type { SelectOption } from '../../lib/components';
import { isolated, translate, translate_count } from '../../lib/i18n';
import type { ManagedDevice } from '../../lib/statements';

export const terminal_not_known = 'not-known';
const terminal_prefix = 'terminal:';

type Terminal = Pick<ManagedDevice, 'serial' | 'device_name'>;

function terminal_label(terminal: Terminal): string {
  const name = terminal.device_name.trim();
  if (name === '' || name === terminal.serial) return isolated(terminal.serial);
  return `${isolated(name)} (${isolated(terminal.serial)})`;
}

export function terminal_options(terminals: readonly Terminal[]): SelectOption[] {
  const options = terminals.map((terminal) => ({ value: terminal_prefix + terminal.serial, label: terminal_label(terminal) }));
  options.push({ value: terminal_not_known, label: translate('usb_import.terminal_not_known') });
  return options;
}

export function moved_punches_text(count: number): string {
  return count > 0 ? translate_count('usb_import.moved_punches', count) : translate('usb_import.moved_none');
}

// The serial the commands receive, or null when the terminal is not known.
export function chosen_serial(value: string): string | null {
  return value.startsWith(terminal_prefix) ? value.slice(terminal_prefix.length) : null;
}
