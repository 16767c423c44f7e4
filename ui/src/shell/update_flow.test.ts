// @vitest-environment jsdom
// The sidebar's update panel over a stand-in updater client.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/svelte';
import { backend } from './testing/fake_backend';

vi.mock('../lib/transport', async () => ({ invoke: (await import('./testing/fake_backend')).fake_invoke }));

import { install_browser_stubs } from '../lib/components/testing';
import { toasts } from '../lib/shell';
import type { AvailableUpdate, UpdateProgressReport } from '../lib/shell/update.svelte';
import Shell from './Shell.svelte';

beforeAll(install_browser_stubs);
beforeEach(() => {
  backend.reset();
  // The welcome dialog of a first start would cover the sidebar.
  localStorage.setItem('morvanta-onboarded', '1');
  Object.defineProperty(window, 'innerWidth', { value: 1400, configurable: true, writable: true });
});

type Install = { report: UpdateProgressReport; finish: () => void; fail: (error: unknown) => void };

function offered() {
  const installs: Install[] = [];
  const update: AvailableUpdate = {
    version: '3.0.1',
    notes: 'Fixes',
    pub_date: '2026-12-01T00:00:00Z',
    download_page: 'https://morvantatech.com/dl/morvantatime/latest',
    download_and_install: vi.fn(
      (report?: UpdateProgressReport) =>
        new Promise<void>((resolve, reject) => installs.push({ report: report!, finish: resolve, fail: reject })),
    ),
  };
  return { update, installs, check: vi.fn(async () => update) };
}

async function settle() {
  for (let i = 0; i < 4; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const panel = () => screen.getByTestId('update-panel');

describe('update flow', () => {
  it('offers, installs with progress and notifies; a second Install does nothing', async () => {
    const { update, installs, check } = offered();
    render(Shell, { pages: [], updater: { check } });
    await screen.findByTestId('update-panel');
    expect(check).toHaveBeenCalledWith(30_000);
    expect(panel().textContent).toContain('Update 3.0.1 available');
    const install = screen.getByRole('button', { name: 'Install' });
    await fireEvent.click(install);
    expect(screen.getByTestId('update-progress').textContent).toBe('Installing update...');
    expect(update.download_and_install).toHaveBeenCalledWith(expect.any(Function), 600_000);
    await fireEvent.click(install);
    expect(update.download_and_install).toHaveBeenCalledTimes(1);

    await act(() => installs[0].report(0, 1_048_576));
    await act(() => installs[0].report(524_288, 1_048_576));
    expect(screen.getByTestId('update-progress').textContent).toBe('Downloading — 0.5 of 1.0 MB');
    expect(screen.getByTestId('update-bar').style.width).toBe('50%');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');

    installs[0].finish();
    await settle();
    expect(screen.queryByTestId('update-panel')).toBeNull();
    expect(toasts.at(-1)).toMatchObject({
      type: 'success',
      duration: 8000,
      message: 'Update installed — the app will restart to apply it',
    });
  });

  it('shows megabytes only without a total, and Retry after a failure', async () => {
    const { update, installs, check } = offered();
    render(Shell, { pages: [], updater: { check } });
    await screen.findByTestId('update-panel');
    await fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    await act(() => installs[0].report(0, null));
    expect(screen.getByTestId('update-progress').textContent).toBe('Installing update...');
    await act(() => installs[0].report(1_572_864, null));
    expect(screen.getByTestId('update-progress').textContent).toBe('Downloading — 1.5 MB');
    expect(screen.queryByTestId('update-bar')).toBeNull();

    installs[0].fail('error sending request: connection closed before message completed');
    await settle();
    expect(panel().textContent).toContain('Update download failed');
    expect(toasts.at(-1)).toMatchObject({ type: 'error', message: 'error sending request: connection closed before message completed' });
    await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(update.download_and_install).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId('update-progress').textContent).toBe('Installing update...');
  });

  it('stays silent when the check fails, and Dismiss clears an offer', async () => {
    render(Shell, { pages: [], updater: { check: async () => Promise.reject('timed out') } });
    await screen.findByTestId('workspace');
    await settle();
    expect(screen.queryByTestId('update-panel')).toBeNull();
    expect(toasts).toEqual([]);
  });

  it('clears the offer on Dismiss', async () => {
    const { check } = offered();
    render(Shell, { pages: [], updater: { check } });
    await screen.findByTestId('update-panel');
    await fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('update-panel')).toBeNull();
  });
});
