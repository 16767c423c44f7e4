// @vitest-environment jsdom
// The shell's minute timer recounts the anomalies while it holds punches.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { backend, route_fetch_to_fake_backend } from './testing/fake_backend';
import { save_shift_assignment } from '../lib/commands';
import { forget_remembered_pairings } from '../lib/pairing';
import { punch_cache, shell_state } from '../lib/shell/shell_state.svelte';
import { start_shell } from '../lib/shell/startup';

// The backend is reached through the real transport: a publish is counted as
// a write, as it is in the program.
route_fetch_to_fake_backend();

afterEach(() => vi.useRealTimers());

describe('anomaly recount timer', () => {
  it('recounts every 60 seconds, and only while punches are held', async () => {
    vi.useFakeTimers();
    backend.reset();
    forget_remembered_pairings();
    const stop = start_shell({ pages: [], updater: { check: async () => null } });
    await vi.advanceTimersByTimeAsync(10);
    shell_state.anomaly_count = 7;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell_state.anomaly_count).toBe(7);

    punch_cache.punches = [{ id: 1, user_id: '9', timestamp: '2026-11-03 09:00:00', punch: 0, deleted_at: null }];
    await vi.advanceTimersByTimeAsync(59_000);
    expect(shell_state.anomaly_count).toBe(7);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(shell_state.anomaly_count).toBe(1);

    // A night shift published since the load joins 22:00 and 06:00 (in no
    // business day) at the next recount.
    punch_cache.employees = [{ uid: 41, user_id: '9' }];
    punch_cache.punches = [
      { id: 2, user_id: '9', timestamp: '2026-11-06 22:00:00', punch: 0, deleted_at: null },
      { id: 3, user_id: '9', timestamp: '2026-11-07 06:00:00', punch: 1, deleted_at: null },
    ];
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell_state.anomaly_count).toBe(2);
    const night = { date: '2026-11-06', user_id: 41, shift_id: 3, name: 'Night', start_time: '22:00', end_time: '06:00' };
    backend.shifts = [night];
    await save_shift_assignment({ ...night, color: '', status: 'published', note: '' });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell_state.anomaly_count).toBe(0);

    // Stopping the shell stops the timer.
    stop();
    shell_state.anomaly_count = 5;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell_state.anomaly_count).toBe(5);
  });
});
