import { afterEach, describe, expect, it } from 'vitest';
import { shell_operations } from '../lib/shell/operations';
import { shell_state, type CachedCounts } from '../lib/shell/shell_state.svelte';
import { page_properties } from './page_properties';

const unowned = shell_operations.sync_all;
afterEach(() => (shell_operations.sync_all = unowned));

describe("the register's and the records page's sync", () => {
  it.each([
    ['users', 'onsyncall'],
    ['attendance', 'onmultisync'],
  ] as const)('%s: the shell sync of all terminals once it has an owner, else left to the page', (page, property) => {
    expect(page_properties(page)[property]).toBeUndefined();
    let runs = 0;
    shell_operations.sync_all = () => runs++;
    const sync = page_properties(page)[property] as () => unknown;
    sync();
    expect(runs).toBe(1);
  });
});

describe("the records page's USB import", () => {
  const unowned_refresh = shell_operations.refresh_after_sync;
  afterEach(() => (shell_operations.refresh_after_sync = unowned_refresh));

  it('runs the refresh that follows a sync, the cached counts unchanged', () => {
    shell_state.cached_counts = { records: 44, users: 7, lastSync: '2026-03-02T08:00:00.000Z' };
    const refreshed: CachedCounts[] = [];
    shell_operations.refresh_after_sync = (counts) => refreshed.push(counts);
    (page_properties('attendance').onimported as () => unknown)();
    expect(refreshed).toEqual([{ records: 44, users: 7, lastSync: '2026-03-02T08:00:00.000Z' }]);
  });
});
