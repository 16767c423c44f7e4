import { afterEach, describe, expect, it } from 'vitest';
import { set_language } from '../i18n';
import { hours_text, minutes_text, overtime_text, short_minutes_text } from './index';

afterEach(() => set_language('en'));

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

// The units are words of the interface language, never Latin letters in Arabic.
describe('durations in Arabic', () => {
  it.each<[string, () => string, string]>([
    ['minutes_text(450)', () => minutes_text(450), '7 س 30 د'],
    ['minutes_text(479.6)', () => minutes_text(479.6), '8 س 0 د'],
    ['hours_text(7.5)', () => hours_text(7.5), '7 س 30 د'],
    ['short_minutes_text(480)', () => short_minutes_text(480), '8 س'],
    ['short_minutes_text(495)', () => short_minutes_text(495), '8 س 15 د'],
    ['short_minutes_text(NaN)', () => short_minutes_text(Number.NaN), '0 س'],
    ['overtime_text(90)', () => overtime_text(90), '+1 س 30 د'],
    ['overtime_text(120)', () => overtime_text(120), '+2 س'],
  ])('%s reads %s', (_name, text, expected) => {
    set_language('ar');
    expect(text()).toBe(expected);
  });
});
