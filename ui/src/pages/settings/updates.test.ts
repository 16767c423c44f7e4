import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { update_state, type AvailableUpdate } from '../../lib/shell/update.svelte';
import { SettingsUpdates } from './updates.svelte';

function offered(version: string, install: AvailableUpdate['download_and_install'] = async () => null): AvailableUpdate {
  return { version, download_page: 'http://127.0.0.1:9/dl', download_and_install: vi.fn(install) };
}

let answers: Array<AvailableUpdate | null | string>;
let checks: number[];
let shell_offer: AvailableUpdate | null;

function new_updates(): SettingsUpdates {
  return new SettingsUpdates({
    client: {
      check: async (timeout_ms) => {
        checks.push(timeout_ms);
        const next = answers.shift() ?? null;
        if (typeof next === 'string') throw next;
        return next;
      },
    },
    translate,
    error_text: error_message_text,
    shell_pending: () => shell_offer,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  answers = [];
  checks = [];
  shell_offer = null;
});
afterEach(() => vi.useRealTimers());

describe('the Updates tab', () => {
  it('checks by itself once, on the first showing of the tab', async () => {
    const updates = new_updates();
    updates.tab_shown();
    updates.tab_shown();
    await vi.advanceTimersByTimeAsync(0);
    updates.tab_shown();
    expect(checks).toEqual([30_000]);
  });

  it('says the app is up to date for 3 s, and an error for 5 s', async () => {
    const updates = new_updates();
    answers.push(null, 'Updates are not configured for this build');
    await updates.check();
    expect(updates.status).toBe('App is up to date');
    await vi.advanceTimersByTimeAsync(2999);
    expect(updates.status).toBe('App is up to date');
    await vi.advanceTimersByTimeAsync(1);
    expect(updates.status).toBe('');
    await updates.check();
    expect(updates.status).toBe('Updates are not configured for this build');
    await vi.advanceTimersByTimeAsync(4999);
    expect(updates.status).not.toBe('');
    await vi.advanceTimersByTimeAsync(1);
    expect(updates.status).toBe('');
  });

  it('a newer status is not cleared by the timer of an older one', async () => {
    const updates = new_updates();
    answers.push(null, offered('3.1.0'));
    await updates.check();
    await vi.advanceTimersByTimeAsync(2000);
    await updates.check();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(updates.status).toBe('Update available — click Install to download it.');
  });

  it('installs without progress, showing the install, then the restart', async () => {
    const updates = new_updates();
    let finish!: () => void;
    const update = offered('3.1.0', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    answers.push(update);
    await updates.check();
    const installing = updates.install();
    expect(updates.status).toBe(translate('updater.installing'));
    expect(updates.busy).toBe(true);
    expect(update.download_and_install).toHaveBeenCalledWith(undefined, 600_000);
    finish();
    await installing;
    expect(updates.status).toBe(translate('updater.finished_restart'));
    expect(updates.pending).toBeNull();
    expect(updates.busy).toBe(false);
  });

  it('shows a refused install as its error', async () => {
    const updates = new_updates();
    answers.push(
      offered('3.1.0', async () => {
        throw 'Update already in progress';
      }),
    );
    await updates.check();
    await updates.install();
    expect(updates.status).toBe('Update already in progress');
    expect(updates.pending?.version).toBe('3.1.0');
  });

  it("starts with the shell's offer, and its own check leaves the shell's untouched", async () => {
    shell_offer = offered('3.0.5');
    update_state.pending = shell_offer;
    const updates = new_updates();
    expect(updates.pending?.version).toBe('3.0.5');
    answers.push(null);
    await updates.check();
    expect(updates.pending).toBeNull();
    expect(update_state.pending?.version).toBe('3.0.5');
    update_state.pending = null;
  });
});
