// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';

const store = vi.hoisted(() => ({ devices: [] as Record<string, unknown>[], unsupported: [] as string[] }));

vi.mock('../../lib/statements', async () => ({
  ...(await import('../../lib/statements/terminal/register_revision.svelte')),
  list_managed_devices: async () => store.devices,
  update_managed_device_options: async () => undefined,
  update_managed_device_address: async () => undefined,
  disable_managed_device: async () => undefined,
  list_device_user_mappings: async (serial: string) => [
    { device_serial: serial, device_uid: 7, device_user_id: '1007', status: 'needs_review' },
    { device_serial: serial, device_uid: 8, device_user_id: '1008', status: 'linked' },
  ],
  list_employees: async () => [
    { uid: 1, user_id: '101', name: 'Amal' },
    { uid: 2, user_id: '102', name: '' },
  ],
  link_device_user: async () => undefined,
}));
vi.mock('../../lib/terminal', () => ({
  local_time_text: () => '2026-03-05 08:07:09',
  refresh_unsupported_commands: async () => undefined,
  unsupported_commands: () => store.unsupported,
}));

import { page_action_registry, terminal_state } from '../../lib/shell';
import { note_register_change } from '../../lib/statements/terminal/register_revision.svelte';
install_browser_stubs();
const { default: Page } = await import('./Page.svelte');

const row = (serial: string, extra: Record<string, unknown> = {}) => ({
  serial,
  device_name: `Door ${serial}`,
  ip: '127.0.0.2',
  port: 4370,
  password: 0,
  location: '',
  enabled: 1,
  sync_attendance: 1,
  sync_users: 0,
  last_sync_status: 'never',
  last_sync_error: '',
  last_attendance_sync_at: null,
  last_users_sync_at: null,
  last_seen_at: null,
  ...extra,
});

const info = { serial: 'S1', firmware: 'Ver 6.60', platform: 'ZMM220_TFT', device_name: '', mac: '00:17:61:00:00:01' };
const handlers = () => ({ onconnect: vi.fn(), ondisconnect: vi.fn(), onsyncall: vi.fn(), onsynctimeall: vi.fn() });
const palette = () => Object.fromEntries(page_action_registry.get('device').map((action) => [action.id, !!action.disabled]));

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  store.devices = [];
  store.unsupported = [];
  terminal_state.sync_busy = false;
});
afterEach(() => {
  cleanup();
  set_language('en');
});

describe('device page', () => {
  it('without a saved connection: the defaults, the connection card, nothing connected; the palette follows', async () => {
    const props = handlers();
    render(Page, props);
    expect((document.getElementById('device-ip') as HTMLInputElement).value).toBe('192.168.1.201');
    expect((document.getElementById('device-port') as HTMLInputElement).value).toBe('4370');
    expect((document.getElementById('device-password') as HTMLInputElement).value).toBe('0');
    expect((document.getElementById('device-password') as HTMLInputElement).type).toBe('password');
    expect(screen.getByText('No managed devices yet. Connect to a device to add it.')).toBeTruthy();
    expect(document.querySelector('[data-sync-all]')?.hasAttribute('disabled')).toBe(true);
    expect(props.onconnect).not.toHaveBeenCalled();
    expect(palette()).toEqual({ 'device-connect': false, 'device-disconnect': true, 'device-find': false });
  });

  it('connected: add card, identity with "—" for a missing name, actions; Unlock refused shows disabled', async () => {
    store.unsupported = ['unlock'];
    store.devices = [row('S1'), row('S2', { enabled: 0, last_sync_status: 'failed', last_sync_error: 'Timed out' })];
    render(Page, { ...handlers(), connected: true, deviceInfo: info });
    await waitFor(() => expect(document.querySelector('[data-managed-device="S2"]')).toBeTruthy());
    expect(document.getElementById('device-add-ip')).toBeTruthy();
    expect(document.querySelector('[data-info="device.info.name"]')?.textContent).toBe('—');
    expect(within(document.querySelector<HTMLElement>('[data-managed-device="S1"]')!).queryByText('Connected')).toBeTruthy();
    expect(within(document.querySelector<HTMLElement>('[data-managed-device="S2"]')!).getByText('Timed out')).toBeTruthy();
    expect(document.querySelector('[data-figure="enabled"]')?.textContent).toBe('1');
    expect(document.querySelector('[data-action="unlock"]')?.hasAttribute('disabled')).toBe(true);
    expect(document.querySelector('[data-unlock-unsupported]')).toBeTruthy();
    expect(palette()).toEqual({ 'device-connect': true, 'device-disconnect': false, 'device-find': true });
  });

  it('a terminal whose row is written after the page read the register shows as connected once it is', async () => {
    render(Page, { ...handlers(), connected: true, deviceInfo: info });
    await waitFor(() => expect(screen.getByText('No managed devices yet. Connect to a device to add it.')).toBeTruthy());
    store.devices = [row('S1')];
    note_register_change();
    await waitFor(() => expect(document.querySelector('[data-managed-device="S1"] [data-row-connected]')).toBeTruthy());
  });

  it('a partial row: Link stays disabled until an employee is chosen', async () => {
    const user = userEvent.setup();
    store.devices = [row('S1', { last_sync_status: 'partial' })];
    render(Page, handlers());
    await waitFor(() => expect(document.querySelector('[data-identity-review]')).toBeTruthy());
    const review = document.querySelector<HTMLElement>('[data-identity-review]')!;
    await user.click(within(review).getByRole('button', { name: 'Review identities' }));
    await waitFor(() => expect(review.querySelectorAll('[data-review-line]')).toHaveLength(1));
    const link = within(review).getByRole('button', { name: 'Link' });
    expect(link.hasAttribute('disabled')).toBe(true);
    await user.click(within(review).getByRole('combobox', { name: 'Choose an employee' }));
    await user.click(await screen.findByRole('option', { name: '102 · 102' }));
    await waitFor(() => expect(link.hasAttribute('disabled')).toBe(false));
  });

  it('in Arabic the palette entries and the cards read Arabic', async () => {
    set_language('ar');
    render(Page, handlers());
    expect(page_action_registry.get('device').map((action) => action.label)).toEqual(['اتصال', 'قطع الاتصال', 'البحث عن جهاز']);
    expect(screen.getByRole('heading', { name: 'الاتصال بجهاز' })).toBeTruthy();
  });
});
