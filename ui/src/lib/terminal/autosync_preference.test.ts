// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  autosync_preference,
  load_autosync_preference,
  reset_autosync_preference,
  save_autosync_preference,
} from './autosync_preference.svelte';

const key = 'morvanta-autosync';

describe('automatic sync preference', () => {
  beforeEach(() => {
    localStorage.clear();
    reset_autosync_preference();
  });
  afterEach(() => vi.restoreAllMocks());

  test.each([
    { stored: '0', expected: { enabled: false, intervalSec: 30 } },
    { stored: '1', expected: { enabled: true, intervalSec: 30 } },
    { stored: null, expected: { enabled: true, intervalSec: 30 } },
    { stored: '{"enabled":', expected: { enabled: true, intervalSec: 30 } },
    { stored: '{"enabled":false,"intervalSec":3}', expected: { enabled: true, intervalSec: 30 } },
    { stored: '{"enabled":false,"intervalSec":601}', expected: { enabled: true, intervalSec: 30 } },
    { stored: '{"enabled":false,"intervalSec":7.5}', expected: { enabled: true, intervalSec: 30 } },
    { stored: '{"enabled":"yes","intervalSec":10}', expected: { enabled: true, intervalSec: 30 } },
    { stored: '{"enabled":true,"intervalSec":10}', expected: { enabled: true, intervalSec: 10 } },
    { stored: '{"enabled":false,"intervalSec":600,"extra":1}', expected: { enabled: false, intervalSec: 600 } },
  ])('stored $stored reads as $expected', ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem(key, stored);
    load_autosync_preference();
    expect({ ...autosync_preference() }).toEqual(expected);
  });

  test('only the first load of a run reads storage', () => {
    localStorage.setItem(key, '0');
    load_autosync_preference();
    localStorage.setItem(key, '1');
    load_autosync_preference();
    expect(autosync_preference().enabled).toBe(false);
  });

  test('unreadable storage gives the default', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    load_autosync_preference();
    expect({ ...autosync_preference() }).toEqual({ enabled: true, intervalSec: 30 });
  });

  test('a save writes exactly both fields and holds even when storage refuses it', () => {
    save_autosync_preference({ enabled: false, intervalSec: 15 });
    expect(localStorage.getItem(key)).toBe('{"enabled":false,"intervalSec":15}');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    save_autosync_preference({ enabled: true, intervalSec: 60 });
    load_autosync_preference();
    expect({ ...autosync_preference() }).toEqual({ enabled: true, intervalSec: 60 });
    expect(localStorage.getItem(key)).toBe('{"enabled":false,"intervalSec":15}');
  });
});
