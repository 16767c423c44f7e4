import { afterEach, describe, expect, it } from 'vitest';
import { shell_operations } from '../lib/shell/operations';
import { page_properties } from './page_properties';

const unowned = shell_operations.sync_all;
afterEach(() => (shell_operations.sync_all = unowned));

describe("the register's sync", () => {
  it('is the shell sync of all terminals once it has an owner, else left to the page', () => {
    expect(page_properties('users').onsyncall).toBeUndefined();
    let runs = 0;
    shell_operations.sync_all = () => runs++;
    const onsyncall = page_properties('users').onsyncall as () => unknown;
    onsyncall();
    expect(runs).toBe(1);
  });
});
