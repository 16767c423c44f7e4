// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';
import { install_browser_stubs } from '../testing';
import Fixture from './Menu.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(() => {
  cleanup();
  set_language('en');
});

describe('Menu', () => {
  it.each(['en', 'ar'])('opens by keyboard, skips disabled items, acts on Enter and gives focus back (%s)', async (language) => {
    set_language(language);
    const onedit = vi.fn();
    const ondelete = vi.fn();
    render(Fixture, { onedit, ondelete });
    const user = userEvent.setup();
    const trigger = screen.getByRole('button', { name: 'More' });
    trigger.focus();
    await user.keyboard('{Enter}');
    const menu = await screen.findByRole('menu');
    expect(menu.closest('[dir]')?.getAttribute('dir')).toBe(language === 'ar' ? 'rtl' : 'ltr');
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Edit'));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement?.textContent).toBe('Delete');
    await user.keyboard('{Enter}');
    expect(ondelete).toHaveBeenCalledTimes(1);
    expect(onedit).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(trigger));
  });

  it('closes on Escape without acting', async () => {
    const onedit = vi.fn();
    const ondelete = vi.fn();
    render(Fixture, { onedit, ondelete });
    const user = userEvent.setup();
    screen.getByRole('button', { name: 'More' }).focus();
    await user.keyboard(' ');
    await screen.findByRole('menu');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(onedit).not.toHaveBeenCalled();
    expect(ondelete).not.toHaveBeenCalled();
  });
});
