// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BulkArming, bulk_key_action } from './bulk_arming.svelte';

afterEach(() => vi.useRealTimers());

describe('the selection bar confirmation', () => {
  it('applies on the second press within 6 seconds, and another action re-arms', () => {
    vi.useFakeTimers();
    const arming = new BulkArming();
    expect(arming.press('approve')).toBe(false);
    expect(arming.press('excuse')).toBe(false);
    expect(arming.armed).toBe('excuse');
    vi.advanceTimersByTime(5999);
    expect(arming.press('excuse')).toBe(true);
    expect(arming.armed).toBeNull();
    arming.press('delete');
    vi.advanceTimersByTime(6000);
    expect(arming.armed).toBeNull();
    expect(arming.press('delete')).toBe(false);
  });

  it('reads keys only outside text fields and without modifiers', () => {
    const key = (init: KeyboardEventInit, target: Element = document.body) => {
      const event = new KeyboardEvent('keydown', init);
      Object.defineProperty(event, 'target', { value: target });
      return bulk_key_action(event);
    };
    expect(key({ key: 'a' })).toBe('approve');
    expect(key({ key: 'E' })).toBe('excuse');
    expect(key({ key: 'd' })).toBe('deduct');
    expect(key({ key: 'Delete' })).toBe('delete');
    expect(key({ key: 'a', ctrlKey: true })).toBeNull();
    expect(key({ key: 'x' })).toBeNull();
    expect(key({ key: 'a' }, document.createElement('input'))).toBeNull();
  });
});
