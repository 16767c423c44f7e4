// @vitest-environment jsdom
// The sidebar's minute recount: the clock alone pairs nothing again; a write,
// a data reload or other punches do. The backend is reached through the real
// transport, so writes are counted as they are in the program.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, route_fetch_to_fake_backend } from '../../shell/testing/fake_backend';
import * as pairing from '../pairing/pairing';
import { forget_remembered_pairings } from '../pairing';
import { set_punch_note } from '../statements';
import { load_workspace_data, recount_on_tick } from './data_load';
import { raise_data_refresh_key, punch_cache, shell_state } from './shell_state.svelte';

vi.mock('../pairing/pairing', async (original) => {
  const actual = await original<typeof import('../pairing/pairing')>();
  return { ...actual, pair_records_into_sessions: vi.fn(actual.pair_records_into_sessions) };
});

route_fetch_to_fake_backend();

const pairings = () => vi.mocked(pairing.pair_records_into_sessions).mock.calls.length;

beforeEach(async () => {
  backend.reset();
  forget_remembered_pairings();
  backend.employees = [{ uid: 41, user_id: '9', name: 'Rana' }];
  backend.punches = [
    { id: 1, user_id: '9', timestamp: '2026-11-03 09:00:00', punch: 0, deleted_at: null },
    { id: 2, user_id: '9', timestamp: '2026-11-04 09:00:00', punch: 0, deleted_at: null },
    { id: 3, user_id: '9', timestamp: '2026-11-04 17:00:00', punch: 1, deleted_at: null },
  ];
  backend.shifts = [{ date: '2026-11-03', user_id: 41, shift_id: 3, name: 'Day', start_time: '08:00', end_time: '16:00' }];
  await load_workspace_data();
});

describe('the minute recount of the sidebar', () => {
  it('pairs nothing again when nothing changed, yet counts by the new time', async () => {
    const before = pairings();
    expect(before).toBeGreaterThan(0);
    await recount_on_tick(new Date('2026-11-03T10:00:00'));
    const while_open = shell_state.anomaly_count;
    await recount_on_tick(new Date('2026-12-03T10:00:00'));
    expect(pairings()).toBe(before);
    // The first check-in was still open at ten, missing its check-out a month on.
    expect(shell_state.anomaly_count).toBe(while_open + 1);
  });

  it.each([
    ['a statement that writes', () => set_punch_note(1, 'x')],
    ['a data reload', async () => raise_data_refresh_key()],
    ['a punch changed behind the interface', async () => {
      punch_cache.punches = punch_cache.punches.map((row) => (row.id === 2 ? { ...row, timestamp: '2026-11-04 09:30:00' } : row));
    }],
  ])('pairs again after %s', async (_, between) => {
    const before = pairings();
    await between();
    await recount_on_tick();
    expect(pairings()).toBe(before + 1);
  });
});
