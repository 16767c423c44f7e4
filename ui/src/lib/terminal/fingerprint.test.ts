// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { user_push_fingerprint } from './fingerprint';
import { default_sync_timings, read_sync_timings } from './timings';

describe('push fingerprint', () => {
  const employee = { uid: 4, user_id: ' 1001 ', name: 'Amal', privilege: 0, password: null, group_id: null, card: null, email: 'a@b' };
  const terminal_user = { uid: 9, user_id: '1001', name: 'Amal', privilege: 0, password: '', group_id: '', card: 0 };

  test('an employee and its terminal user give the same text', () => {
    expect(user_push_fingerprint(employee)).toBe('["1001","Amal",0,"","",0]');
    expect(user_push_fingerprint(terminal_user)).toBe(user_push_fingerprint(employee));
  });

  test.each([
    ['user_id', '1002'],
    ['name', 'Amal '],
    ['privilege', 14],
    ['password', '1234'],
    ['group_id', '2'],
    ['card', 55],
  ])('a different %s gives another text', (field, value) => {
    expect(user_push_fingerprint({ ...terminal_user, [field]: value })).not.toBe(user_push_fingerprint(employee));
  });
});

describe('sync timings', () => {
  afterEach(() => {
    delete window.__MORVANTA_TIMING__;
  });

  test('the defaults, and a shallow merge of the window override read at each call', () => {
    expect(read_sync_timings()).toEqual(default_sync_timings);
    expect(read_sync_timings().syncRetryDelayMs).toBe(1500);
    window.__MORVANTA_TIMING__ = { syncRetryDelayMs: 10, autoSyncMs: 500 };
    expect(read_sync_timings()).toEqual({ ...default_sync_timings, syncRetryDelayMs: 10, autoSyncMs: 500 });
  });
});
