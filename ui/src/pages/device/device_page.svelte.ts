// The device page's state and what its buttons do, apart from the screen.
// Connecting and disconnecting belong to the shell; the page calls the
// terminal commands of its four actions and the managed-terminal statements.
import {
  device_clear_attendance,
  device_reboot,
  device_set_time,
  device_unlock,
  get_device_sizes,
  scan_network,
  type FoundDevice,
} from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { NewestRead } from '../../lib/newest_read';
import { translate } from '../../lib/i18n';
import { show_toast, terminal_state, type DeviceInfo } from '../../lib/shell';
import {
  disable_managed_device,
  link_device_user,
  list_device_user_mappings,
  list_employees,
  list_managed_devices,
  update_managed_device_address,
  update_managed_device_options,
  type DeviceUserMapping,
  type ManagedDevice,
  type ManagedDeviceOptions,
  type Row,
} from '../../lib/statements';
import { local_time_text, refresh_unsupported_commands } from '../../lib/terminal';
import { check_connection_fields, chosen_employee_uid } from './device_rules';

export const default_form = { ip: '192.168.1.201', port: 4370, password: 0 } as const;

// What the page reads of the shell when a button runs.
export type DevicePageInputs = {
  connected: () => boolean;
  device_info: () => DeviceInfo | null;
  onconnect: (ip: string, port: number, password: number) => unknown;
};

// Port and key hold what their fields hold: a number, or '' / null while emptied.
export type ConnectionValues = { ip: string; port: number | string | null; password: number | string };

export const review_choice_key = (serial: string, device_uid: number) => `${serial}:${device_uid}`;

async function or_empty<T>(load: () => Promise<T[]>): Promise<T[]> {
  try {
    return await load();
  } catch {
    return [];
  }
}

export class DevicePage {
  // The form shared by the connection card and the add card.
  form = $state<ConnectionValues>({ ...default_form });
  form_error = $state('');

  devices = $state<ManagedDevice[]>([]);
  pending_disable = $state<string | null>(null);
  editing = $state<string | null>(null);
  editor = $state<ConnectionValues>({ ip: '', port: 4370, password: 0 });
  editor_error = $state('');

  review_open = $state<string | null>(null);
  mappings = $state<Record<string, DeviceUserMapping[]>>({});
  employees = $state<Row[]>([]);
  choices = $state<Record<string, string>>({});

  scanning = $state(false);
  scanned_once = $state(false);
  found = $state<FoundDevice[]>([]);
  scan_error = $state('');

  action_busy = $state(false);
  clear_dialog_open = $state(false);
  reboot_dialog_open = $state(false);
  clear_count = $state(0);
  // The terminal the count was read from: Confirm clears only that one.
  clear_serial = $state<string | null>(null);

  enabled_count = $derived(this.devices.filter((row) => Number(row.enabled) === 1).length);

  private readonly inputs: DevicePageInputs;

  constructor(inputs: DevicePageInputs) {
    this.inputs = inputs;
  }

  connected_serial(): string | null {
    return this.inputs.connected() ? (this.inputs.device_info()?.serial ?? null) : null;
  }

  private readonly register_reads = new NewestRead();

  async load_managed_devices(): Promise<void> {
    const newest = this.register_reads.start();
    const rows = await or_empty(() => list_managed_devices(true));
    if (newest()) this.devices = rows;
  }

  // A failed statement is told in a toast; the list is read again either way.
  private async change(work: () => Promise<unknown>, success?: () => void): Promise<boolean> {
    let done = false;
    try {
      await work();
      done = true;
      success?.();
    } catch (error) {
      show_toast(error_message_text(error), 'error');
    }
    await this.load_managed_devices();
    return done;
  }

  set_option(serial: string, changes: ManagedDeviceOptions): Promise<boolean> {
    return this.change(() => update_managed_device_options(serial, changes));
  }

  set_location(serial: string, text: string): Promise<boolean> {
    return this.set_option(serial, { location: text.trim() });
  }

  set_enabled(serial: string, enabled: boolean): Promise<boolean> | void {
    if (enabled) return this.set_option(serial, { enabled: true });
    this.confirm_disable_device(serial);
  }

  async confirm_disable_device(serial: string): Promise<void> {
    if (this.pending_disable !== serial) {
      this.pending_disable = serial;
      return;
    }
    this.pending_disable = null;
    await this.change(
      () => disable_managed_device(serial),
      () => show_toast(translate('device.multi.disabled'), 'info'),
    );
  }

  cancel_disable(): void {
    this.pending_disable = null;
  }

  open_editor(row: ManagedDevice): void {
    this.editing = row.serial;
    this.editor = { ip: row.ip, port: row.port, password: row.password };
    this.editor_error = '';
  }

  close_editor(): void {
    this.editing = null;
    this.editor_error = '';
  }

  async save_managed_connection(serial: string): Promise<void> {
    this.editor_error = '';
    const checked = check_connection_fields(this.editor.ip, this.editor.port, this.editor.password);
    if ('error' in checked) {
      this.editor_error = translate(checked.error);
      return;
    }
    await this.change(
      () => update_managed_device_address(serial, checked.ip, checked.port, checked.password),
      () => {
        this.close_editor();
        show_toast(translate('device.multi.connection_saved'), 'success');
      },
    );
  }

  async toggle_identity_review(serial: string): Promise<void> {
    if (this.review_open === serial) {
      this.review_open = null;
      return;
    }
    this.review_open = serial;
    const need_employees = this.employees.length === 0;
    const [mappings, employees] = await Promise.all([
      or_empty(() => list_device_user_mappings(serial)),
      need_employees ? or_empty(() => list_employees(false)) : Promise.resolve(this.employees),
    ]);
    this.mappings = { ...this.mappings, [serial]: mappings };
    if (need_employees && this.employees.length === 0) this.employees = employees;
  }

  async link_reviewed_identity(serial: string, mapping: DeviceUserMapping): Promise<void> {
    const key = review_choice_key(serial, mapping.device_uid);
    const uid = chosen_employee_uid(this.choices[key]);
    if (uid === null) return;
    try {
      await link_device_user(serial, mapping.device_uid, uid);
    } catch (error) {
      // The choice stays, so the administrator can pick another.
      show_toast(error_message_text(error), 'error');
      return;
    }
    this.mappings = { ...this.mappings, [serial]: await or_empty(() => list_device_user_mappings(serial)) };
    const { [key]: _dropped, ...rest } = this.choices;
    this.choices = rest;
    show_toast(translate('device.multi.reviewed'), 'success');
  }

  // One terminal action under the interface's busy flag, told in a toast.
  async run_device_action(action: () => Promise<unknown>, key: string, values: Record<string, unknown> = {}): Promise<void> {
    if (terminal_state.sync_busy) {
      show_toast(translate('sync.in_progress'), 'info');
      return;
    }
    this.action_busy = true;
    terminal_state.sync_busy = true;
    try {
      await action();
      show_toast(translate(key, values), 'success');
    } catch (error) {
      show_toast(error_message_text(error), 'error');
    } finally {
      this.action_busy = false;
      terminal_state.sync_busy = false;
    }
  }

  sync_time(): Promise<void> {
    return this.run_device_action(() => device_set_time(local_time_text(new Date())), 'device.toast.time_synced');
  }

  async unlock(): Promise<void> {
    const serial = this.inputs.device_info()?.serial ?? null;
    await this.run_device_action(() => device_unlock(serial), 'device.toast.unlocked');
    // A refusal is remembered by the command; reading the set again disables the button.
    if (serial !== null) await refresh_unsupported_commands(serial);
  }

  async open_clear_log(): Promise<void> {
    if (terminal_state.sync_busy) {
      show_toast(translate('sync.in_progress'), 'info');
      return;
    }
    this.clear_dialog_open = true;
    terminal_state.sync_busy = true;
    try {
      this.clear_serial = this.connected_serial();
      try {
        this.clear_count = (await get_device_sizes()).records;
      } catch (error) {
        // Without a count the question would read "delete 0 records" over a
        // log that may hold every punch not yet synced: it is not asked.
        this.clear_count = 0;
        this.clear_serial = null;
        this.clear_dialog_open = false;
        show_toast(error_message_text(error), 'error');
      }
    } finally {
      terminal_state.sync_busy = false;
    }
  }

  // The connection may have moved while the question was open (a background
  // pass ends on whichever terminal it reached last): only the terminal that
  // was counted is cleared.
  async confirm_clear_log(): Promise<void> {
    this.clear_dialog_open = false;
    const counted = this.clear_serial;
    if (counted === null || this.connected_serial() !== counted) {
      show_toast(translate('device.toast.not_connected'), 'error');
      return;
    }
    await this.run_device_action(() => device_clear_attendance(), 'device.toast.clear_logged', { count: this.clear_count });
  }

  async confirm_reboot(): Promise<void> {
    this.reboot_dialog_open = false;
    await this.run_device_action(() => device_reboot(), 'device.toast.rebooting');
  }

  connect_from_form(): void {
    this.form_error = '';
    const checked = check_connection_fields(this.form.ip, this.form.port, this.form.password);
    if ('error' in checked) {
      this.form_error = translate(checked.error);
      return;
    }
    void this.inputs.onconnect(checked.ip, checked.port, checked.password);
  }

  // A found terminal answers at the port and with the key of the form.
  connect_found(found: FoundDevice): void {
    void this.inputs.onconnect(found.ip, Number(this.form.port), Number(this.form.password));
  }

  async start_network_scan(): Promise<void> {
    this.scanning = true;
    this.scanned_once = true;
    this.scan_error = '';
    this.found = [];
    try {
      this.found = await scan_network(null, Number(this.form.port), Number(this.form.password));
    } catch (error) {
      this.scan_error = error_message_text(error);
    } finally {
      this.scanning = false;
    }
  }

  take_saved_connection(saved: { ip: string; port: number; password: number }): void {
    this.form = { ip: saved.ip, port: saved.port, password: saved.password };
  }
}
