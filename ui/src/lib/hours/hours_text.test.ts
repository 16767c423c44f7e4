import { describe, expect, it } from 'vitest';
import { hours_text, overtime_text } from './index';

describe('hours_text', () => {
  it.each<[number, string]>([
    [7.5, '7h 30m'],
    [7.999, '8h 0m'],
    [0.5, '0h 30m'],
    [8, '8h 0m'],
    [0, '0h 0m'],
  ])('%s hours read %s', (hours, text) => {
    expect(hours_text(hours)).toBe(text);
  });
});

describe('overtime_text', () => {
  it.each<[number, string]>([
    [60, '+1h'],
    [90, '+1h 30m'],
    [120, '+2h'],
    [59.8, '+1h'],
    [45, '+0h 45m'],
  ])('%s minutes read %s', (minutes, text) => {
    expect(overtime_text(minutes)).toBe(text);
  });
});
