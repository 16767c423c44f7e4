import { afterEach, describe, expect, it } from 'vitest';
import { set_language } from '../../lib/i18n';
import type { ProgressRow } from '../../lib/shell';
import {
  canonical_ipv4_text,
  check_connection_fields,
  chosen_employee_uid,
  device_error_text,
  device_status_label,
  device_status_tone,
  is_valid_ipv4_text,
  latest_sync_time,
} from './device_rules';

describe('addresses', () => {
  it.each([
    ['192.168.001.010', '192.168.1.10'],
    [' 10.0.0.1 ', '10.0.0.1'],
    ['127.000.000.009', '127.0.0.9'],
    ['0.0.0.0', '0.0.0.0'],
    ['255.255.255.255', '255.255.255.255'],
    ['192.168.1', null],
    ['256.1.1.1', null],
    ['192.168.1.256', null],
    ['1.2.3.4.5', null],
    ['', null],
    ['1.2.3.', null],
    ['1.2.3.0001', null],
    ['1.2.3.-1', null],
    ['1.2.3.x', null],
  ])('%j → %j', (text, canonical) => {
    expect(is_valid_ipv4_text(text)).toBe(canonical !== null);
    if (canonical !== null) expect(canonical_ipv4_text(text)).toBe(canonical);
  });
});

describe('the connection check', () => {
  it.each([
    [' 192.168.001.010 ', 4370, '0', { ip: '192.168.1.10', port: 4370, password: 0 }],
    ['10.0.0.1', 1, '4294967295', { ip: '10.0.0.1', port: 1, password: 4294967295 }],
    ['10.0.0.1', 65535, 7, { ip: '10.0.0.1', port: 65535, password: 7 }],
    ['', 4370, 0, { error: 'device.validation.ip' }],
    ['192.168.1.256', 4370, 0, { error: 'device.validation.ip' }],
    ['10.0.0.1', 0, 0, { error: 'device.validation.port' }],
    ['10.0.0.1', 70000, 0, { error: 'device.validation.port' }],
    ['10.0.0.1', 4370.5, 0, { error: 'device.validation.port' }],
    ['10.0.0.1', '', 0, { error: 'device.validation.port' }],
    ['10.0.0.1', null, 0, { error: 'device.validation.port' }],
    ['10.0.0.1', 4370, -1, { error: 'device.validation.password' }],
    ['10.0.0.1', 4370, '4294967296', { error: 'device.validation.password' }],
    ['10.0.0.1', 4370, '', { error: 'device.validation.password' }],
    ['10.0.0.1', 4370, 1.5, { error: 'device.validation.password' }],
  ])('%j, %j, %j', (ip, port, password, expected) => {
    expect(check_connection_fields(ip, port, password)).toEqual(expected);
  });
});

const progress = (serial: string, status: ProgressRow['status']): ProgressRow => ({
  serial,
  deviceName: '',
  status,
  records: 0,
  users: 0,
  pushed: 0,
  deleted: 0,
});

describe('the status of a managed terminal', () => {
  it.each([
    ['queued', 'success', 'device.multi.queued', 'info-soft'],
    ['connecting', 'failed', 'device.multi.connecting', 'info-soft'],
    ['syncing', 'never', 'device.multi.syncing', 'info-soft'],
    ['success', 'failed', 'device.multi.success', 'success-soft'],
    ['partial', 'success', 'device.multi.partial', 'warning-soft'],
    ['failed', 'success', 'device.multi.failed', 'destructive'],
    [null, 'success', 'device.multi.success', 'success-soft'],
    [null, 'partial', 'device.multi.partial', 'warning-soft'],
    [null, 'failed', 'device.multi.failed', 'destructive'],
    [null, 'running', 'device.multi.syncing', 'info-soft'],
    [null, 'never', 'device.multi.never', 'muted-soft'],
    [null, '', 'device.multi.never', 'muted-soft'],
  ] as const)('progress %s, last %s → %s in %s', (from_progress, last, label, tone) => {
    const row = { serial: 'S1', last_sync_status: last as never };
    const rows = from_progress ? [progress('S2', 'failed'), progress('S1', from_progress)] : [progress('S2', 'failed')];
    expect(device_status_label(row, rows)).toBe(label);
    expect(device_status_tone(row, rows)).toBe(tone);
  });
});

// A pass the program did not live to finish is closed at the next start with
// a dictionary key, shown in the reader's language; other stored errors
// show as they were written.
describe('the error a terminal shows', () => {
  afterEach(() => set_language('en'));

  it.each([
    ['en', 'sync.interrupted', [], 'The sync was interrupted: the program stopped before it finished. Sync again to complete it.'],
    ['ar', 'sync.interrupted', [], 'انقطعت المزامنة: توقف البرنامج قبل اكتمالها. زامِن مرة أخرى لإكمالها.'],
    ['ar', 'Timed out', [], 'Timed out'],
    ['en', 'sync.interrupted', [{ ...progress('S1', 'failed'), error: 'Refused' }], 'Refused'],
    ['en', '', [], ''],
  ] as const)('%s, stored %j', (language, stored, rows, shown) => {
    set_language(language);
    expect(device_error_text({ serial: 'S1', last_sync_error: stored }, rows)).toBe(shown);
  });
});

describe('the last sync date', () => {
  it.each([
    ['2026-03-01 10:00:00', '2026-03-02 09:00:00', '2026-03-02 09:00:00'],
    ['2026-03-05 10:00:00', '2026-03-02 09:00:00', '2026-03-05 10:00:00'],
    ['2026-03-05 10:00:00', '', '2026-03-05 10:00:00'],
    [null, '2026-03-02 09:00:00', '2026-03-02 09:00:00'],
    ['', null, ''],
  ])('%j and %j → %j', (attendance, users, latest) => {
    expect(latest_sync_time({ last_attendance_sync_at: attendance, last_users_sync_at: users })).toBe(latest);
  });
});

describe('the employee chosen for a review line', () => {
  it.each([
    ['12', 12],
    ['0', null],
    ['1.5', null],
    ['', null],
    ['-3', null],
    ['9007199254740993', null],
    [undefined, null],
  ])('%j → %j', (value, uid) => {
    expect(chosen_employee_uid(value)).toBe(uid);
  });
});
