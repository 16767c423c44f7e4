// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';
import { install_browser_stubs } from '../testing';
import CommandPopover from './CommandPopover.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(() => {
  cleanup();
  set_language('en');
});

// The popover is never measured in jsdom and stays visibility-hidden, so its
// contents are read with hidden elements included and by their text.
const hidden = { hidden: true };
const shown_items = () =>
  screen.queryAllByRole('option', hidden).map((node) => node.textContent?.trim());

async function open_list() {
  const onpick = vi.fn();
  render(CommandPopover, { onpick });
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', { name: 'Pick' }));
  const input = await screen.findByRole('combobox', hidden);
  return { user, input, onpick };
}

describe('Command list in a popover', () => {
  it('opens from its trigger with every item and group heading', async () => {
    await open_list();
    expect(shown_items()).toEqual(['Amal Haddad', 'Omar Nasser', 'Morning shift']);
    const groups = screen.getAllByRole('group', hidden);
    const heading_of = (group: HTMLElement) =>
      document.getElementById(group.getAttribute('aria-labelledby') ?? '')?.textContent?.trim();
    expect(groups.map(heading_of)).toEqual(['Employees', 'Shifts']);
    expect(screen.queryByText('Nothing matches.')).toBeNull();
  });

  it('narrows the items to the typed text', async () => {
    const { user, input } = await open_list();
    await user.click(input);
    await user.keyboard('omar');
    expect(shown_items()).toEqual(['Omar Nasser']);
    expect(screen.queryByText('Nothing matches.')).toBeNull();
  });

  it('shows the empty line when nothing matches, and the items again when the text is cleared', async () => {
    const { user, input } = await open_list();
    await user.click(input);
    await user.keyboard('zzzz');
    expect(shown_items()).toEqual([]);
    expect(screen.getByText('Nothing matches.')).toBeTruthy();
    await user.clear(input);
    expect(shown_items()).toHaveLength(3);
  });

  // The list runs top to bottom in both languages, so the arrows mean the same.
  it.each(['en', 'ar'])('moves with the arrows and picks with Enter (%s)', async (language) => {
    set_language(language);
    const { user, input, onpick } = await open_list();
    await user.click(input);
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowUp}{Enter}');
    expect(onpick).toHaveBeenCalledWith('omar');
    const highlighted = screen.getAllByRole('option', hidden).filter((node) => node.getAttribute('aria-selected') === 'true');
    expect(highlighted.map((node) => node.textContent?.trim())).toEqual(['Omar Nasser']);
  });

  it('closes on Escape and gives the focus back to its trigger', async () => {
    const { user, input } = await open_list();
    await user.click(input);
    await user.keyboard('{Escape}');
    const trigger = screen.getByRole('button', { name: 'Pick' });
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(trigger);
  });

  it('lays the popover out right to left in Arabic', async () => {
    set_language('ar');
    const { input } = await open_list();
    expect(input.closest('[dir]')?.getAttribute('dir')).toBe('rtl');
  });
});
