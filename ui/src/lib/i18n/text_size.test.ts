// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { current_text_size, load_text_size, set_text_size } from './index';

const root = () => document.documentElement.getAttribute('data-text-size');

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('text size', () => {
  it('stores and applies the chosen size, anything else being standard', () => {
    expect(set_text_size('large')).toBe('large');
    expect(localStorage.getItem('morvanta-text-size')).toBe('large');
    expect(root()).toBe('large');
    expect(set_text_size('huge')).toBe('standard');
    expect(localStorage.getItem('morvanta-text-size')).toBe('standard');
    expect(root()).toBe('standard');
  });

  it.each([
    ['large', 'large'],
    ['standard', 'standard'],
    ['LARGE', 'standard'],
    [null, 'standard'],
  ])('reads a stored %s as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('morvanta-text-size', stored);
    expect(load_text_size()).toBe(expected);
    expect(root()).toBe(expected);
    expect(current_text_size()).toBe(expected);
  });

  it('keeps working when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(set_text_size('large')).toBe('large');
    expect(current_text_size()).toBe('large');
    expect(load_text_size()).toBe('standard');
  });
});
