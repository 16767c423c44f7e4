// @vitest-environment node
import { describe, expect, test } from 'vitest';
import {
  business_day_bounds,
  business_day_of,
  business_day_settings,
  default_business_day,
  max_automatic_session_hours,
  resolve_business_window,
} from './business_day';

const defaults = { ...default_business_day };

describe('business window', () => {
  test('the defaults resolve to 540, 240, 60, 1260 minutes and 21 hours', () => {
    expect(resolve_business_window(defaults)).toEqual({ open: 540, close: 240, buffer: 60, maxAutomaticSessionHours: 21 });
    const fromEmptyRow = { shopOpenTime: '09:00', shopCloseTime: '04:00', captureBufferMinutes: 60 };
    expect(business_day_settings({})).toEqual(fromEmptyRow);
    expect(business_day_settings(null)).toEqual(fromEmptyRow);
    expect(max_automatic_session_hours(fromEmptyRow)).toBe(21);
    const bounds = business_day_bounds('2024-03-01', defaults)!;
    expect((bounds.endMs - bounds.startMs) / 60_000).toBe(1260);
  });

  test.each([
    [-5, 0],
    [1000, 720],
    [Number.NaN, 60],
    [30.4, 30],
  ])('buffer %d resolves to %d', (captureBufferMinutes, buffer) => {
    expect(resolve_business_window({ ...defaults, captureBufferMinutes })?.buffer).toBe(buffer);
  });

  test('an unreadable time gives no window, and the settings fall back to the defaults', () => {
    for (const time of ['9:00', '24:00', '09:60', 'nine', '']) {
      expect(resolve_business_window({ ...defaults, shopOpenTime: time })).toBeNull();
      expect(business_day_settings({ shop_open_time: time, capture_buffer_minutes: 5 })).toEqual(defaults);
    }
    expect(max_automatic_session_hours({ ...defaults, shopCloseTime: '4:00' })).toBe(0);
    expect(resolve_business_window({ ...defaults, shopOpenTime: ' 10:00 ' })?.open).toBe(600);
  });

  test('session limits: below 1 raised, the smaller one taken, capped by the window', () => {
    const base = { shopOpenTime: '09:00', shopCloseTime: '17:00', captureBufferMinutes: 0 };
    expect(max_automatic_session_hours(base)).toBe(8);
    expect(max_automatic_session_hours({ ...base, maxAutomaticSessionHours: 0.2 })).toBe(1);
    expect(max_automatic_session_hours({ ...base, maxAutomaticSessionHours: -3, autoCheckoutHours: 5 })).toBe(1);
    expect(max_automatic_session_hours({ ...base, maxAutomaticSessionHours: 6, autoCheckoutHours: 5 })).toBe(5);
    expect(max_automatic_session_hours({ ...base, autoCheckoutHours: 30 })).toBe(8);
    expect(max_automatic_session_hours({ ...base, autoCheckoutHours: Number.NaN })).toBe(8);
    expect(
      business_day_settings({ shop_open_time: '10:00', shop_close_time: '18:00', capture_buffer_minutes: 30, unscheduled_max_window_hours: 7 }),
    ).toEqual({ shopOpenTime: '10:00', shopCloseTime: '18:00', captureBufferMinutes: 30, maxAutomaticSessionHours: 7 });
  });
});

describe('placing punches', () => {
  test.each([
    ['2024-03-02 02:30:00', '2024-03-01'],
    ['2024-03-02 04:30:00', '2024-03-01'],
    ['2024-03-02 08:30:00', '2024-03-02'],
    ['2024-03-02 05:30:00', null],
    ['2024-03-01 00:30:00', '2024-02-29'],
    ['2024-03-02T02:30:00', '2024-03-01'],
    ['2024-03-02 02:30', '2024-03-01'],
    ['2024-03-02 02:3', null],
    ['2024-99-02 02:30:00', null],
  ])('%s belongs to %s', (timestamp, date) => {
    expect(business_day_of(timestamp, defaults)).toBe(date);
  });

  test('a 24-hour window ties at its edge and takes the earlier date', () => {
    const settings = { shopOpenTime: '09:00', shopCloseTime: '09:00', captureBufferMinutes: 0 };
    expect(business_day_of('2024-03-02 09:00:00', settings)).toBe('2024-03-01');
    expect(business_day_of('2024-03-02 09:00:01', settings)).toBe('2024-03-02');
  });

  test('bounds are computed from the date text, across a daylight-saving change', () => {
    // 2024-03-10 is the change in New York; the window stays 21 hours.
    const bounds = business_day_bounds('2024-03-10', defaults)!;
    expect(new Date(bounds.startMs).toISOString()).toBe('2024-03-10T08:00:00.000Z');
    expect(new Date(bounds.endMs).toISOString()).toBe('2024-03-11T05:00:00.000Z');
    expect(business_day_bounds('2024-3-10', defaults)).toBeNull();
    expect(business_day_bounds('2024-03-10', { ...defaults, shopOpenTime: 'x' })).toBeNull();
  });
});
