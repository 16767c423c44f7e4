// @vitest-environment jsdom
// The notification stack on screen, over the real notification store.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { install_browser_stubs } from '../lib/components/testing';
import { set_language } from '../lib/i18n';
import { dismiss_toast, show_toast, toasts } from '../lib/shell';
import { connection_lost_banner, hide_connection_lost, set_connection_lost_busy, show_connection_lost } from '../lib/shell';
import { shell_operations } from '../lib/shell/operations';
import ConnectionLostBanner from './ConnectionLostBanner.svelte';
import ToastStack from './ToastStack.svelte';

beforeAll(install_browser_stubs);
beforeEach(() => {
  vi.useFakeTimers();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  set_language('en');
  hide_connection_lost();
  shell_operations.diagnose_connection = () => undefined;
});

// Lets leaving notifications finish their (instant) slide out.
async function settle() {
  flushSync();
  for (let i = 0; i < 3; i++) await tick();
}

const messages = () => screen.queryAllByTestId('toast').map((node) => node.querySelector('p')?.textContent);
const toggle = () => screen.queryByTestId('toast-toggle');
const paused = () => toasts.map((toast) => toast.paused);

function show_six(): number[] {
  return [1, 2, 3, 4, 5, 6].map((n) => show_toast(`Message ${n}`));
}

// The first mount compiles the overlay kit; a busy machine needs more than the default.
describe('notification stack', { timeout: 20_000 }, () => {
  it('shows the newest three, newest first, under "Earlier messages (3)"', async () => {
    render(ToastStack);
    show_six();
    await settle();
    expect(messages()).toEqual(['Message 6', 'Message 5', 'Message 4']);
    expect(toggle()?.textContent?.trim()).toBe('Earlier messages (3)');
  });

  it('has no toggle with three or fewer', async () => {
    render(ToastStack);
    show_toast('One');
    show_toast('Two');
    show_toast('Three');
    await settle();
    expect(toggle()).toBeNull();
  });

  it('expanding shows all six and pauses them, a seventh too; collapsing resumes them', async () => {
    render(ToastStack);
    show_six();
    await settle();
    vi.advanceTimersByTime(1500);
    await fireEvent.click(toggle()!);
    expect(messages()).toHaveLength(6);
    expect(toggle()?.textContent?.trim()).toBe('Show fewer messages');
    expect(paused()).toEqual([true, true, true, true, true, true]);
    show_toast('Message 7');
    await settle();
    expect(paused()).toEqual([true, true, true, true, true, true, true]);
    vi.advanceTimersByTime(60_000);
    expect(toasts).toHaveLength(7);
    await fireEvent.click(toggle()!);
    expect(paused().every((flag) => !flag)).toBe(true);
    vi.advanceTimersByTime(2499);
    expect(toasts).toHaveLength(7);
    vi.advanceTimersByTime(1);
    expect(toasts.map((toast) => toast.message)).toEqual(['Message 7']);
    vi.advanceTimersByTime(1500);
    expect(toasts).toEqual([]);
  });

  it('keeps a notification of duration 0 through expanding and hovering', async () => {
    render(ToastStack);
    show_six();
    show_toast('Stays', 'error', 0);
    await settle();
    await fireEvent.click(toggle()!);
    const stays = screen.getAllByTestId('toast').find((node) => node.textContent?.includes('Stays'))!;
    await fireEvent.pointerEnter(stays);
    await fireEvent.pointerLeave(stays);
    await fireEvent.click(toggle()!);
    vi.advanceTimersByTime(600_000);
    expect(toasts.map((toast) => toast.message)).toEqual(['Stays']);
  });

  it('an action runs, then the notification goes', async () => {
    render(ToastStack);
    const order: string[] = [];
    show_toast('Saved', 'success', 4000, { label: 'Undo', run: () => order.push(`ran with ${toasts.length}`) });
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(order).toEqual(['ran with 1']);
    expect(toasts).toEqual([]);
  });

  it('focus inside pauses; leaving resumes unless the stack is expanded', async () => {
    render(ToastStack);
    const id = show_toast('Focus me', 'info', 4000);
    await settle();
    const item = screen.getByTestId('toast');
    await fireEvent.focusIn(item);
    expect(toasts[0].paused).toBe(true);
    await fireEvent.focusOut(item, { relatedTarget: document.body });
    expect(toasts[0].paused).toBe(false);
    show_six();
    await settle();
    await fireEvent.click(toggle()!);
    const again = screen.getAllByTestId('toast').find((node) => node.textContent?.includes('Focus me'))!;
    await fireEvent.focusIn(again);
    await fireEvent.focusOut(again, { relatedTarget: document.body });
    expect(toasts.find((toast) => toast.id === id)?.paused).toBe(true);
  });

  it('collapses when the list empties', async () => {
    render(ToastStack);
    show_six();
    await settle();
    await fireEvent.click(toggle()!);
    for (const toast of [...toasts]) dismiss_toast(toast.id);
    await settle();
    expect(toggle()).toBeNull();
    show_six();
    await settle();
    expect(messages()).toHaveLength(3);
  });

  it('announces errors and warnings as alerts, the others as status', async () => {
    render(ToastStack);
    for (const kind of ['success', 'error', 'info'] as const) show_toast(kind, kind);
    show_toast('warning', 'warning');
    await settle();
    await fireEvent.click(toggle()!);
    const roles = Object.fromEntries(
      screen.getAllByTestId('toast').map((node) => [node.dataset.type, node.getAttribute('role')]),
    );
    expect(roles).toEqual({ success: 'status', error: 'alert', info: 'status', warning: 'alert' });
  });

  it('shows a name from outside as text', async () => {
    render(ToastStack);
    show_toast('<img src=x onerror=alert(1)>', 'error');
    await settle();
    expect(screen.getByTestId('toast').querySelector('img')).toBeNull();
    expect(messages()).toEqual(['<img src=x onerror=alert(1)>']);
  });
});

// The first mount compiles the overlay kit; a busy machine needs more than the default.
describe('connection-lost banner', { timeout: 20_000 }, () => {
  it('shows the message, runs Diagnose, is busy with a spinner, and closes', async () => {
    render(ConnectionLostBanner);
    const diagnose = vi.fn();
    shell_operations.diagnose_connection = diagnose;
    expect(screen.queryByTestId('connection-lost-banner')).toBeNull();
    show_connection_lost('Connection to the terminal was lost');
    await settle();
    const banner = screen.getByTestId('connection-lost-banner');
    expect(banner.getAttribute('role')).toBe('alert');
    expect(banner.textContent).toContain('Connection to the terminal was lost');
    await fireEvent.click(screen.getByRole('button', { name: 'Diagnose connection' }));
    expect(diagnose).toHaveBeenCalledTimes(1);
    set_connection_lost_busy(true);
    await settle();
    const button = screen.getByRole('button', { name: 'Diagnose connection' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.getByTestId('banner-spinner')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(connection_lost_banner).toEqual({ shown: false, message: '', busy: false });
  });
});
