import { describe, expect, it } from 'vitest';
import type { TerminalState } from '../lib/shell';
import { initial_terminal_state } from '../lib/shell/terminal_state.svelte';
import { connection_line_text, entry_for_key, section_starts } from './sidebar';

const idle: TerminalState = initial_terminal_state();
const info = (device_name: string, serial: string) => ({ device_name, serial, firmware: '', platform: '', mac: '' });
const saved = (ip: string) => ({ ip, port: 4370, password: 0, locale: 'en' });

describe('connection line', () => {
  it.each([
    ['connected, named', { connected: true, device_info: info('Front door', 'A1') }, null, 'Connected · Front door'],
    ['connected, serial only', { connected: true, device_info: info('', 'CQZ7') }, null, 'Connected · CQZ7'],
    ['connected, serial beside', { connected: true, device_serial: 'CQZ8' }, null, 'Connected · CQZ8'],
    ['connected, unnamed', { connected: true }, null, 'Connected'],
    ['reconnecting', { auto_connecting: true }, saved('192.168.1.201'), 'Reconnecting to 192.168.1.201...'],
    ['reconnecting, no address', { auto_connecting: true }, saved(''), 'Disconnected'],
    ['idle', {}, saved('192.168.1.201'), 'Disconnected'],
  ])('%s', (_name, terminal, row, text) => {
    expect(connection_line_text({ ...idle, ...terminal }, row)).toBe(text);
  });
});

describe('entry keys', () => {
  it.each([
    ['ArrowDown', 0, 1],
    ['ArrowDown', 3, 0],
    ['ArrowUp', 0, 3],
    ['Home', 2, 0],
    ['End', 1, 3],
    ['Enter', 1, null],
  ])('%s from %i of 4 goes to %s', (key, from, to) => {
    expect(entry_for_key(key, from, 4)).toBe(to);
  });
});

it('puts each section label before the first page of its section that exists', () => {
  expect([...section_starts(['users', 'payroll', 'settings'])]).toEqual([
    ['users', 'workspace'],
    ['settings', 'manage'],
  ]);
});
