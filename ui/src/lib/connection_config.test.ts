import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
let rows: unknown[] = [];

vi.mock('./transport', () => ({
  invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push({ name, args });
    if (name === 'get_db_path') return '/data/attendance.db';
    if (name === 'plugin:sql|load') return 'sqlite:/data/attendance.db';
    if (name === 'plugin:sql|select') return rows;
    if (name === 'plugin:sql|execute') return [1, 1];
    throw `no fake for ${name}`;
  }),
}));

import { load_connection_config, save_connection_config } from './connection_config';

beforeEach(() => {
  calls.length = 0;
  rows = [];
});

describe('connection_config', () => {
  it('replaces row 1 with every value through a placeholder', async () => {
    await save_connection_config("10.0.0.5'; DROP TABLE users; --", 4370, 0, 'ar');
    const execute = calls.find((call) => call.name === 'plugin:sql|execute');
    expect(execute?.args).toMatchObject({
      query: 'INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, $3, $4)',
      values: ["10.0.0.5'; DROP TABLE users; --", 4370, 0, 'ar'],
    });
  });

  it('reads the row, or nothing when none is saved', async () => {
    await expect(load_connection_config()).resolves.toBeNull();
    rows = [{ ip: '', port: 4370, password: 0, locale: 'ar' }];
    await expect(load_connection_config()).resolves.toEqual({ ip: '', port: 4370, password: 0, locale: 'ar' });
    const select = calls.find((call) => call.name === 'plugin:sql|select');
    expect(select?.args.query).toBe('SELECT ip, port, password, locale FROM connection_config WHERE id = 1');
  });
});
