import { afterEach, describe, expect, it } from 'vitest';
import { shell_operations } from '../lib/shell/operations';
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
