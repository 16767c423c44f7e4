import { describe, expect, test } from 'vitest';
import { backoff_delay, jittered_delay } from './backoff';
import { default_sync_timings as t } from './timings';

describe('pauses between attempts', () => {
  test.each([
    [1, 5000],
    [2, 10000],
    [3, 20000],
    [4, 30000],
    [9, 30000],
  ])('attempt %i waits %i ms before jitter', (attempt, ms) => {
    expect(backoff_delay(attempt, t.reconnectBaseMs, t.reconnectMaxMs)).toBe(ms);
  });

  test.each([
    [0, 3750],
    [0.5, 5000],
    [0.999999, 6250],
  ])('a draw of %f moves 5000 ms to %i', (draw, ms) => {
    expect(jittered_delay(5000, t.jitterRatio, () => draw)).toBe(ms);
  });

  test('never below 1 ms', () => {
    expect(jittered_delay(1, 0.9, () => 0)).toBe(1);
    expect(jittered_delay(0, 0.25, () => 0.5)).toBe(1);
  });
});
