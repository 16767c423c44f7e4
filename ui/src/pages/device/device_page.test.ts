import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  calls: [] as unknown[][],
  records: 0,
  // When set, each read of the register waits for the test to hand it its rows.
  held_lists: null as null | ((rows: unknown[]) => void)[],
  fail: new Set<string>(),
  link_refusal: null as string | null,
}));

function record(name: string, ...args: unknown[]): Promise<unknown> {
  fake.calls.push([name, ...args]);
  if (fake.fail.has(name)) return Promise.reject(`${name} failed`);
  return Promise.resolve(undefined);
}

vi.mock('../../lib/commands', () => ({
  device_set_time: (text: string) => record('device_set_time', text),
  device_unlock: (serial: string | null) => record('device_unlock', serial),
  device_clear_attendance: () => record('device_clear_attendance'),
  device_reboot: () => record('device_reboot'),
  get_device_sizes: async () => {
    await record('get_device_sizes');
    return { users: 3, records: fake.records };
  },
  scan_network: async (...args: unknown[]) => {
    await record('scan_network', ...args);
    return [{ ip: '127.0.0.10', serial: 'S10', device_name: 'Door' }];
  },
}));
vi.mock('../../lib/statements', () => ({
  list_managed_devices: async (all: boolean) => {
    await record('list_managed_devices', all);
    if (fake.held_lists) return new Promise((resolve) => fake.held_lists!.push(resolve));
    return [];
  },
  update_managed_device_options: (...args: unknown[]) => record('update_managed_device_options', ...args),
  update_managed_device_address: (...args: unknown[]) => record('update_managed_device_address', ...args),
  disable_managed_device: (serial: string) => record('disable_managed_device', serial),
  list_device_user_mappings: async (serial: string) => {
    await record('list_device_user_mappings', serial);
    return [{ device_serial: serial, device_uid: 7, device_user_id: '1007', status: 'needs_review' }];
  },
  list_employees: async (deleted: boolean) => {
    await record('list_employees', deleted);
    return [{ uid: 1, user_id: '101', name: 'Amal' }];
  },
  link_device_user: (...args: unknown[]) => (fake.link_refusal ? Promise.reject(fake.link_refusal) : record('link_device_user', ...args)),
}));
vi.mock('../../lib/terminal', () => ({
  local_time_text: () => '2026-03-05 08:07:09',
  refresh_unsupported_commands: (serial: string) => record('refresh_unsupported_commands', serial),
}));

import { terminal_state, toasts, type DeviceInfo } from '../../lib/shell';
import type { DeviceUserMapping } from '../../lib/statements';
import { DevicePage } from './device_page.svelte';

const info = (serial: string): DeviceInfo => ({ serial, firmware: '', platform: '', device_name: '', mac: '' });

let connected = true;
let device: DeviceInfo | null = info('SIM-A');
const connects: unknown[][] = [];

function make(): DevicePage {
  return new DevicePage({
    connected: () => connected,
    device_info: () => device,
    onconnect: (...args) => connects.push(args),
  });
}

const sent = () => fake.calls.map((call) => call[0]);
const toast_list = () => toasts.map((toast) => [toast.type, toast.message]);

beforeEach(() => {
  fake.calls = [];
  fake.records = 0;
  fake.held_lists = null;
  fake.fail = new Set();
  fake.link_refusal = null;
  connected = true;
  device = info('SIM-A');
  connects.length = 0;
  toasts.length = 0;
  terminal_state.sync_busy = false;
});

describe('run_device_action', () => {
  it('refuses while a sync runs, sending nothing', async () => {
    const page = make();
    terminal_state.sync_busy = true;
    await page.sync_time();
    await page.open_clear_log();
    expect(sent()).toEqual([]);
    expect(page.clear_dialog_open).toBe(false);
    expect(toast_list()).toEqual([
      ['info', 'A sync is already in progress'],
      ['info', 'A sync is already in progress'],
    ]);
    expect(terminal_state.sync_busy).toBe(true);
  });

  it.each([
    [false, ['success', 'Device time synced']],
    [true, ['error', 'device_set_time failed']],
  ])('failing %s: its toast, and both flags set while it runs and cleared after', async (failing, toast) => {
    if (failing) fake.fail.add('device_set_time');
    const page = make();
    const running = page.sync_time();
    expect([page.action_busy, terminal_state.sync_busy]).toEqual([true, true]);
    await running;
    expect(fake.calls).toEqual([['device_set_time', '2026-03-05 08:07:09']]);
    expect(toast_list()).toEqual([toast]);
    expect([page.action_busy, terminal_state.sync_busy]).toEqual([false, false]);
  });

  it('unlock sends the serial and reads the refused commands again, also after a refusal', async () => {
    fake.fail.add('device_unlock');
    await make().unlock();
    expect(fake.calls).toEqual([
      ['device_unlock', 'SIM-A'],
      ['refresh_unsupported_commands', 'SIM-A'],
    ]);
  });
});

describe('clear log', () => {
  it('opens with the previous count, then clears the counted terminal naming that count', async () => {
    const page = make();
    fake.records = 42;
    const opening = page.open_clear_log();
    expect([page.clear_dialog_open, page.clear_count, terminal_state.sync_busy]).toEqual([true, 0, true]);
    await opening;
    expect([page.clear_count, terminal_state.sync_busy]).toEqual([42, false]);
    await page.confirm_clear_log();
    expect(sent()).toEqual(['get_device_sizes', 'device_clear_attendance']);
    expect(toast_list()).toEqual([['success', 'Deleted 42 attendance record(s) from the device']]);
    expect(page.clear_dialog_open).toBe(false);
  });

  // A question reading "delete 0 records" would have the owner confirm the
  // loss of every punch the terminal still holds.
  it('a failed count closes the question with the failure and clears nothing', async () => {
    fake.fail.add('get_device_sizes');
    const page = make();
    page.clear_count = 9;
    await page.open_clear_log();
    expect([page.clear_dialog_open, page.clear_count, terminal_state.sync_busy]).toEqual([false, 0, false]);
    expect(toast_list()).toEqual([['error', 'get_device_sizes failed']]);
    await page.confirm_clear_log();
    expect(sent()).toEqual(['get_device_sizes']);
  });

  it.each([
    ['another terminal', () => (device = info('SIM-B'))],
    ['no terminal', () => (connected = false)],
  ])('clears nothing once the connection moved to %s while the question was open', async (_name, move) => {
    const page = make();
    fake.records = 5;
    await page.open_clear_log();
    move();
    await page.confirm_clear_log();
    expect(sent()).toEqual(['get_device_sizes']);
    expect(toast_list()).toEqual([['error', 'Device not connected']]);
    expect(page.clear_dialog_open).toBe(false);
    expect(terminal_state.sync_busy).toBe(false);
  });
});

describe('the connection form', () => {
  it('connects to the canonical address and refuses what the backend would misread', () => {
    const page = make();
    page.form = { ip: ' 127.000.000.010 ', port: 4370, password: '0' };
    page.connect_from_form();
    page.form = { ip: '192.168.1.256', port: 4370, password: 0 };
    page.connect_from_form();
    expect(page.form_error).toBe('Enter a valid IP address, e.g. 192.168.1.201');
    page.form = { ip: '10.0.0.1', port: 4370, password: '4294967296' };
    page.connect_from_form();
    expect(page.form_error).toBe('Communication key must be a number from 0 to 4294967295');
    expect(connects).toEqual([['127.0.0.10', 4370, 0]]);
  });

  it('a found terminal is connected with the form’s port and key; a scan is not checked first', async () => {
    const page = make();
    page.form = { ip: 'not an address', port: 5005, password: '12' };
    await page.start_network_scan();
    expect(fake.calls).toEqual([['scan_network', null, 5005, 12]]);
    page.connect_found(page.found[0]);
    expect(connects).toEqual([['127.0.0.10', 5005, 12]]);
    expect([page.scanning, page.scanned_once, page.form_error]).toEqual([false, true, '']);
  });

  it('a failed scan becomes the alert text', async () => {
    fake.fail.add('scan_network');
    const page = make();
    await page.start_network_scan();
    expect([page.scan_error, page.found, page.scanning]).toEqual(['scan_network failed', [], false]);
  });
});

describe('managed terminals', () => {
  it('a read of the register that answers late never replaces a newer one', async () => {
    const page = make();
    fake.held_lists = [];
    const before_the_row = page.load_managed_devices();
    const after_the_row = page.load_managed_devices();
    await vi.waitFor(() => expect(fake.held_lists).toHaveLength(2));
    fake.held_lists![1]([{ serial: 'S1', enabled: 1 }]);
    await after_the_row;
    fake.held_lists![0]([]);
    await before_the_row;
    expect(page.devices.map((row) => row.serial)).toEqual(['S1']);
  });

  it('switching Enabled off only arms; Confirm disables with the toast, Cancel keeps the row', async () => {
    const page = make();
    await page.set_enabled('S1', false);
    expect([page.pending_disable, sent()]).toEqual(['S1', []]);
    page.cancel_disable();
    await page.set_enabled('S1', false);
    await page.confirm_disable_device('S1');
    expect(page.pending_disable).toBe(null);
    expect(fake.calls).toEqual([
      ['disable_managed_device', 'S1'],
      ['list_managed_devices', true],
    ]);
    expect(toast_list()).toEqual([['info', 'Device disabled']]);
  });

  it('the editor refuses a bad address and stores the canonical one', async () => {
    const page = make();
    page.open_editor({ serial: 'S1', ip: '10.0.0.1', port: 4370, password: 0 } as never);
    page.editor.ip = '192.168.1.256';
    await page.save_managed_connection('S1');
    expect([page.editor_error, page.editing, sent()]).toEqual(['Enter a valid IP address, e.g. 192.168.1.201', 'S1', []]);
    page.editor = { ip: ' 010.000.000.002', port: 5005, password: '77' };
    await page.save_managed_connection('S1');
    expect(fake.calls[0]).toEqual(['update_managed_device_address', 'S1', '10.0.0.2', 5005, 77]);
    expect([page.editor_error, page.editing]).toEqual(['', null]);
    expect(toast_list()).toEqual([['success', 'Connection saved']]);
  });

  it('the location is stored trimmed', async () => {
    await make().set_location('S1', '  Back door ');
    expect(fake.calls[0]).toEqual(['update_managed_device_options', 'S1', { location: 'Back door' }]);
  });
});

describe('identity review', () => {
  const mapping = { device_uid: 7 } as DeviceUserMapping;

  it('opens with the mappings and the employees loaded once, and closes', async () => {
    const page = make();
    await page.toggle_identity_review('S1');
    expect([page.review_open, page.mappings.S1.length, page.employees.length]).toEqual(['S1', 1, 1]);
    await page.toggle_identity_review('S1');
    await page.toggle_identity_review('S1');
    expect(page.review_open).toBe('S1');
    expect(sent().filter((name) => name === 'list_employees')).toHaveLength(1);
  });

  it.each(['0', '1.5', '', 'abc'])('Link does nothing for %j', async (choice) => {
    const page = make();
    page.choices = { 'S1:7': choice };
    await page.link_reviewed_identity('S1', mapping);
    expect([sent(), toast_list()]).toEqual([[], []]);
  });

  it('links, reloads the mappings and clears the choice; a refusal keeps it', async () => {
    const page = make();
    page.choices = { 'S1:7': '12' };
    fake.link_refusal = 'canonical_user_not_found';
    await page.link_reviewed_identity('S1', mapping);
    expect(page.choices).toEqual({ 'S1:7': '12' });
    expect(toasts.at(-1)?.type).toBe('error');
    fake.link_refusal = null;
    await page.link_reviewed_identity('S1', mapping);
    expect(fake.calls).toEqual([
      ['link_device_user', 'S1', 7, 12],
      ['list_device_user_mappings', 'S1'],
    ]);
    expect(page.choices).toEqual({});
    expect(toasts.at(-1)?.message).toBe('Identity linked');
  });
});
