// The terminal commands as the interface calls them: one bridge call each,
// absent optional arguments sent as null. A failure rejects with the
// backend's error value (an error object or a text), for error_message_text
// and is_transient_error to read.
import type { AttendanceRecord, DeviceInfo, ProbeReport, UserRecord } from '../statements/terminal/shapes';
import { invoke } from '../transport';

export type RecordWidth = number | null;
export type DeviceSizes = { users: number; records: number };
export type UserWriteResult = { serial: string; width: number };
export type FoundDevice = { ip: string; serial: string; device_name: string };

export function connect_device(ip: string, port: number, password: number): Promise<DeviceInfo> {
  return invoke<DeviceInfo>('connect_device', { ip, port, password });
}

export function disconnect_device(): Promise<void> {
  return invoke<void>('disconnect_device');
}

export function get_attendance(attRecWidth: RecordWidth = null): Promise<AttendanceRecord[]> {
  return invoke<AttendanceRecord[]>('get_attendance', { attRecWidth });
}

export function get_users(userRecWidth: RecordWidth = null): Promise<UserRecord[]> {
  return invoke<UserRecord[]>('get_users', { userRecWidth });
}

export function ping_device(): Promise<string> {
  return invoke<string>('ping_device');
}

export function get_device_sizes(): Promise<DeviceSizes> {
  return invoke<DeviceSizes>('get_device_sizes');
}

export function device_write_user(user: UserRecord, userRecWidth: RecordWidth = null): Promise<UserWriteResult> {
  return invoke<UserWriteResult>('device_write_user', { user, userRecWidth });
}

export function device_delete_user(uid: number): Promise<void> {
  return invoke<void>('device_delete_user', { uid });
}

export function device_clear_attendance(): Promise<void> {
  return invoke<void>('device_clear_attendance');
}

// `timestamp` is local wall-clock time, "YYYY-MM-DD HH:MM:SS".
export function device_set_time(timestamp: string): Promise<void> {
  return invoke<void>('device_set_time', { timestamp });
}

export function device_unlock(serial: string | null = null): Promise<void> {
  return invoke<void>('device_unlock', { serial });
}

export function device_reboot(): Promise<void> {
  return invoke<void>('device_reboot');
}

export function scan_network(serial: string | null = null, port: number | null = null, password: number | null = null): Promise<FoundDevice[]> {
  return invoke<FoundDevice[]>('scan_network', { serial, port, password });
}

export function probe_device(): Promise<ProbeReport> {
  return invoke<ProbeReport>('probe_device');
}
