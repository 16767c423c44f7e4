// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { FakeBridge } from './testing/fake_bridge';

const bridge = vi.hoisted(() => ({ current: null as null | { invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown> } }));
vi.mock('../../lib/transport', () => ({
  invoke: (name: string, args?: Record<string, unknown>) => bridge.current!.invoke(name, args),
  listen: async () => async () => undefined,
}));
const told = vi.hoisted(() => [] as Array<[HTMLIFrameElement | null, string, string]>);
vi.mock('./privacy_locale', async (original) => ({
  ...(await original<typeof import('./privacy_locale')>()),
  tell_privacy_page: (frame: HTMLIFrameElement | null, language: string, origin: string) => told.push([frame, language, origin]),
}));

import { set_language } from '../../lib/i18n';
import { page_action_registry, toasts } from '../../lib/shell';
import { settings_fallbacks } from '../../lib/workspace_settings.svelte';
install_browser_stubs();
const { default: Page } = await import('./Page.svelte');
const { tell_privacy_page } = await vi.importActual<typeof import('./privacy_locale')>('./privacy_locale');

let fake: FakeBridge;

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  fake = new FakeBridge();
  bridge.current = fake;
  told.length = 0;
});
afterEach(() => {
  cleanup();
  set_language('en');
  toasts.splice(0);
  localStorage.clear();
});

const actions = () => Object.fromEntries(page_action_registry.get('settings').map((action) => [action.id, action.disabled ?? false]));

async function open_tab(name: string) {
  await userEvent.setup().click(screen.getByRole('tab', { name }));
}

describe('the Settings page', () => {
  it('registers its three actions, disabled while loading and saving', async () => {
    const read = fake.hold('plugin:sql|select');
    render(Page, {});
    expect(page_action_registry.get('settings').map((action) => [action.id, action.label, action.description])).toEqual([
      ['settings-save', 'Save Settings', 'Save the workspace settings now'],
      ['settings-reset', 'Reset to default', 'Put every workspace setting but the time format back to its default'],
      ['settings-check-updates', 'Check for Updates', 'Ask whether a newer version is available'],
    ]);
    expect(actions()).toEqual({ 'settings-save': true, 'settings-reset': true, 'settings-check-updates': false });
    read.release();
    await waitFor(() => expect(actions()['settings-reset']).toBe(false));
    const write = fake.hold('plugin:sql|execute');
    const check = fake.hold('plugin:updater|check');
    void page_action_registry.get('settings').find((action) => action.id === 'settings-save')!.onSelect();
    const checking = page_action_registry.get('settings').find((action) => action.id === 'settings-check-updates')!.onSelect();
    await write.reached;
    await check.reached;
    expect(actions()).toEqual({ 'settings-save': true, 'settings-reset': false, 'settings-check-updates': true });
    write.release();
    check.release();
    fake.answers.set('plugin:updater|check', () => null);
    await checking;
    await waitFor(() => expect(actions()).toEqual({ 'settings-save': false, 'settings-reset': false, 'settings-check-updates': false }));
    expect(toasts.map((toast) => toast.message)).toEqual(['Settings saved']);
    cleanup();
    expect(page_action_registry.get('settings')).toEqual([]);
  });

  it('offers "Show setup checklist" only when the shell gives onsetup', async () => {
    render(Page, {});
    expect(screen.queryByRole('button', { name: 'Show setup checklist' })).toBeNull();
    cleanup();
    const onsetup = vi.fn();
    render(Page, { onsetup });
    await userEvent.setup().click(screen.getByRole('button', { name: 'Show setup checklist' }));
    expect(onsetup).toHaveBeenCalledTimes(1);
  });

  it('opens on the stored tab, and stores the one chosen', async () => {
    localStorage.setItem('morvanta-settings-tab', 'data');
    render(Page, {});
    expect(screen.getByRole('tab', { name: 'Data & Backup' }).getAttribute('aria-selected')).toBe('true');
    await open_tab('About & Legal');
    expect(localStorage.getItem('morvanta-settings-tab')).toBe('about');
    cleanup();
    localStorage.setItem('morvanta-settings-tab', 'elsewhere');
    render(Page, {});
    expect(screen.getByRole('tab', { name: 'General' }).getAttribute('aria-selected')).toBe('true');
  });

  it('hides the five pairing fields while the switch is off, and still saves them', async () => {
    fake.row = {
      ...settings_fallbacks,
      unscheduled_max_window_hours: 12,
      unscheduled_min_session_minutes: 20,
      auto_checkout_hours: 16,
      lunch_deduction_minutes: 30,
      merge_gap_minutes: 45,
    };
    const saved: unknown[] = [];
    render(Page, { onsave: (row: unknown) => saved.push(row) });
    await open_tab('Policies');
    const pairing = await screen.findByRole('switch', { name: 'Pair punches on unscheduled days' });
    const card = pairing.closest('section')!;
    expect(within(card).getAllByRole('spinbutton')).toHaveLength(5);
    await userEvent.setup().click(pairing);
    expect(within(card).queryAllByRole('spinbutton')).toHaveLength(0);
    await waitFor(() => expect(fake.writes).toHaveLength(1));
    expect(fake.writes[0]).toMatchObject({
      unscheduled_pairing_enabled: 0,
      unscheduled_max_window_hours: 12,
      unscheduled_min_session_minutes: 20,
      auto_checkout_hours: 16,
      lunch_deduction_minutes: 30,
      merge_gap_minutes: 45,
    });
    expect(saved).toEqual([fake.writes[0]]);
    // The automatic save's marker, beside the hint at the foot of the tab.
    await waitFor(() => expect(within(screen.getByRole('tabpanel')).getByText('Settings saved')).toBeTruthy());
  });

  it('tells the privacy frame the language on opening and on every change, addressed to its own origin', async () => {
    render(Page, {});
    await open_tab('About & Legal');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Privacy Policy & Disclaimer' }));
    const frame = await screen.findByTitle('Privacy Policy & Disclaimer');
    expect(frame.getAttribute('src')).toBe('/privacy-policy.html?lang=en');
    await waitFor(() => expect(told).toEqual([[frame, 'en', location.origin]]));
    set_language('ar');
    await waitFor(() => expect(told.at(-1)).toEqual([frame, 'ar', location.origin]));
    // The frame keeps its page; the language goes by message.
    expect(frame.getAttribute('src')).toBe('/privacy-policy.html?lang=en');
  });

  it('posts {type "morvanta-locale", locale} to the frame window for the given origin only', () => {
    const postMessage = vi.fn();
    tell_privacy_page({ contentWindow: { postMessage } } as unknown as HTMLIFrameElement, 'ar', 'app://localhost');
    expect(postMessage).toHaveBeenCalledWith({ type: 'morvanta-locale', locale: 'ar' }, 'app://localhost');
    expect(() => tell_privacy_page(null, 'ar', 'app://localhost')).not.toThrow();
  });
});
