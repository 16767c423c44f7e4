// Terminals for the sync tests, answered at the command bridge: one backend
// connection, as the program holds, moved by connect_device and dropped by
// disconnect_device. Each terminal fails the commands its test queues.
import type { DeviceInfo, ProbeReport, AttendanceRecord } from '../statements';

export type FakeTerminal = {
  info: DeviceInfo;
  punches: AttendanceRecord[];
  probe?: ProbeReport;
  // Errors the next calls of a command reject with, first one first.
  failures: Record<string, unknown[]>;
};

export type CommandCall = { name: string; args: Record<string, unknown>; terminal: string | null; at: number };

export class FakeTerminals {
  terminals = new Map<string, FakeTerminal>();
  connected: string | null = null;
  commands: CommandCall[] = [];
  // Called before each terminal command is answered.
  on_command: ((name: string, args: Record<string, unknown>) => void) | null = null;

  add(ip: string, serial: string, punches: AttendanceRecord[] = [], device_name = `Door ${serial}`): FakeTerminal {
    const terminal: FakeTerminal = {
      info: { serial, firmware: 'Ver 6.60', platform: 'ZEM560', device_name, mac: '00:17:61:00:00:01' },
      punches,
      failures: {},
    };
    this.terminals.set(ip, terminal);
    return terminal;
  }

  fail(ip: string, command: string, ...errors: unknown[]): void {
    const terminal = this.terminals.get(ip)!;
    (terminal.failures[command] ??= []).push(...errors);
  }

  reset(): void {
    this.terminals.clear();
    this.connected = null;
    this.commands.length = 0;
    this.on_command = null;
  }

  calls(name: string): CommandCall[] {
    return this.commands.filter((call) => call.name === name);
  }

  // The bridge's answer, or undefined for commands that are not the terminal's.
  handle = (name: string, args: Record<string, unknown>): Promise<unknown> | undefined => {
    if (!handled.has(name)) return undefined;
    const target = name === 'connect_device' ? String(args.ip) : this.connected;
    this.on_command?.(name, args);
    this.commands.push({ name, args, terminal: target, at: Date.now() });
    return this.answer(name, args, target);
  };

  private async answer(name: string, args: Record<string, unknown>, target: string | null): Promise<unknown> {
    const terminal = target === null ? undefined : this.terminals.get(target);
    if (name === 'disconnect_device') {
      this.connected = null;
      return null;
    }
    // A scan reaches every terminal that is on, whatever is connected.
    if (name === 'scan_network') {
      return [...this.terminals]
        .filter(([, found]) => args.serial === null || found.info.serial === args.serial)
        .map(([ip, found]) => ({ ip, serial: found.info.serial, device_name: found.info.device_name }));
    }
    if (!terminal) throw name === 'connect_device' ? { type: 'ConnectionRefused', message: 'os error 111' } : 'Not connected to device';
    const failure = terminal.failures[name]?.shift();
    if (failure !== undefined) throw failure;
    switch (name) {
      case 'connect_device':
        this.connected = target;
        return terminal.info;
      case 'get_attendance':
        return terminal.punches.map((punch) => ({ ...punch, device_serial: terminal.info.serial }));
      case 'get_device_sizes':
        return { users: 0, records: terminal.punches.length };
      case 'probe_device':
        if (!terminal.probe) throw 'probe refused';
        return terminal.probe;
      default:
        return null;
    }
  }
}

const handled = new Set([
  'connect_device',
  'disconnect_device',
  'get_attendance',
  'get_users',
  'ping_device',
  'get_device_sizes',
  'device_write_user',
  'device_delete_user',
  'device_set_time',
  'probe_device',
  'scan_network',
]);

export function punches_of(user_id: string, ...timestamps: string[]): AttendanceRecord[] {
  return timestamps.map((timestamp, n) => ({
    timestamp,
    user_id,
    status: 1,
    punch: n % 2,
    punch_label: n % 2 === 0 ? 'Check In' : 'Check Out',
    device_serial: '',
  }));
}

export function probe_report(serial: string, overrides: Partial<ProbeReport> = {}): ProbeReport {
  return {
    serial,
    platform: 'ZEM560',
    firmware: 'Ver 6.60',
    free_sizes_shape: 'standard',
    sizes_truncate_after_prepare: false,
    user_rec_width: 72,
    user_rec_confidence: 'high',
    att_rec_width: 40,
    att_rec_confidence: 'high',
    confidence: 'high',
    ...overrides,
  };
}
