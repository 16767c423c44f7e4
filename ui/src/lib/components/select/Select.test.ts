// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';
import { install_browser_stubs } from '../testing';
import Select from './Select.svelte';

const options = [
  { value: 'morning', label: 'Morning' },
  { value: 'evening', label: 'Evening' },
  { value: 'night', label: 'Night' },
];

// The floating list stays invisible in jsdom (it is never measured and placed),
// so queries for its parts include hidden elements.
const hidden = { hidden: true };

// Hidden elements have no accessible name, so options are found by their text.
function option(label: string): HTMLElement {
  const found = screen.getAllByRole('option', hidden).find((node) => node.textContent?.trim() === label);
  if (!found) throw new Error(`no option ${label}`);
  return found;
}

beforeAll(install_browser_stubs);
afterEach(() => {
  cleanup();
  set_language('en');
});

describe('Select', () => {
  it.each([
    ['en', 'Select'],
    ['ar', 'اختيار'],
  ])('shows the placeholder in %s while nothing is chosen', (language, text) => {
    set_language(language);
    render(Select, { options, ariaLabel: 'Shift' });
    expect(screen.getByRole('combobox', { name: 'Shift' }).textContent?.trim()).toBe(text);
  });

  it('names the chosen option on the trigger', () => {
    render(Select, { options, value: 'night', ariaLabel: 'Shift' });
    expect(screen.getByRole('combobox').textContent?.trim()).toBe('Night');
  });

  // The list runs top to bottom in both languages, so the arrows mean the same.
  it.each(['en', 'ar'])('opens by keyboard, moves with the arrows and chooses with Enter (%s)', async (language) => {
    set_language(language);
    const onValueChange = vi.fn();
    render(Select, { options, ariaLabel: 'Shift', onValueChange });
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('combobox'));
    await user.keyboard('{ArrowDown}');
    const list = await screen.findByRole('listbox', hidden);
    expect(list.querySelectorAll('[role="option"]')).toHaveLength(3);
    const highlighted = () => list.querySelector('[data-highlighted]')?.textContent?.trim();
    expect(highlighted()).toBe('Morning');
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowUp}');
    expect(highlighted()).toBe('Evening');
    await user.keyboard('{Enter}');
    expect(onValueChange).toHaveBeenLastCalledWith('evening');
    expect(screen.getByRole('combobox').getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('combobox').textContent?.trim()).toBe('Evening');
  });

  // The list is built at the first opening; later openings and closings, and
  // typing on the closed trigger, must behave as on the first.
  it('closes with Escape to the trigger and opens again on the chosen option', async () => {
    render(Select, { options, value: 'evening', ariaLabel: 'Shift' });
    const user = userEvent.setup();
    const trigger = screen.getByRole('combobox');
    for (let round = 0; round < 2; round++) {
      await user.click(trigger);
      const list = await screen.findByRole('listbox', hidden);
      expect(list.querySelector('[data-highlighted]')?.textContent?.trim()).toBe('Evening');
      await user.keyboard('{Escape}');
      expect(trigger.getAttribute('aria-expanded')).toBe('false');
      expect(document.activeElement).toBe(trigger);
    }
  });

  it('chooses by typing on the closed trigger, before any opening', async () => {
    const onValueChange = vi.fn();
    render(Select, { options, ariaLabel: 'Shift', onValueChange });
    const user = userEvent.setup();
    await user.tab();
    await user.keyboard('n');
    expect(onValueChange).toHaveBeenLastCalledWith('night');
    expect(screen.getByRole('combobox').textContent?.trim()).toBe('Night');
  });

  it('keeps several choices when multiple', async () => {
    const onValueChange = vi.fn();
    render(Select, { type: 'multiple', options, ariaLabel: 'Shifts', onValueChange });
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox'));
    await user.click((await screen.findByRole('listbox', hidden), option('Night')));
    await user.click(option('Morning'));
    expect(onValueChange).toHaveBeenLastCalledWith(['night', 'morning']);
    expect(screen.getByRole('listbox', hidden).getAttribute('aria-multiselectable')).toBe('true');
    expect(option('Morning').getAttribute('aria-selected')).toBe('true');
    expect(option('Evening').getAttribute('aria-selected')).not.toBe('true');
    expect(screen.getByRole('combobox').textContent?.trim()).toBe('Morning, Night');
  });

  it.each(['ltr', 'rtl'])('lays the open list out %s with the interface', async (direction) => {
    set_language(direction === 'rtl' ? 'ar' : 'en');
    render(Select, { options, ariaLabel: 'Shift' });
    await userEvent.setup().click(screen.getByRole('combobox'));
    const list = await screen.findByRole('listbox', hidden);
    expect(list.closest('[dir]')?.getAttribute('dir')).toBe(direction);
  });
});
