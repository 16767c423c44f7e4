// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import ar from '../../../../../locales/ar.json';
import { set_language } from '../../i18n';
import { expect_modal_closed, install_browser_stubs, open_modal_by_keyboard, tab_stops_inside } from '../testing';
import DialogFixture from './Dialog.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(() => set_language('en'));

const open_by_keyboard = async (key: string) => {
  const { modal, ...rest } = await open_modal_by_keyboard('Rename', key);
  return { ...rest, dialog: modal };
};

describe('Dialog', () => {
  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('opens from its trigger with %s and moves the focus inside', async (_name, key) => {
    render(DialogFixture);
    const { dialog } = await open_by_keyboard(key);
    expect(dialog.getAttribute('aria-labelledby')).toBe(screen.getByText('Rename employee').id);
    expect(dialog.getAttribute('aria-describedby')).toBe(
      screen.getByText('The new name shows on every page.').id,
    );
  });

  it.each(['en', 'ar'])('keeps Tab inside in both directions (%s) and gives focus back on Escape', async (language) => {
    set_language(language);
    render(DialogFixture);
    const { user, trigger, dialog } = await open_by_keyboard('{Enter}');
    // The name field, Cancel and the corner close button take turns.
    expect(await tab_stops_inside(user, dialog)).toBe(3);
    await user.keyboard('{Escape}');
    await expect_modal_closed();
    expect(document.activeElement).toBe(trigger);
  });

  it.each([
    ['en', 'Close'],
    ['ar', ar['common.close']],
  ])('labels its close button in the language of the interface (%s)', async (language, name) => {
    set_language(language);
    render(DialogFixture);
    const { user, trigger } = await open_by_keyboard('{Enter}');
    const close = screen.getByRole('button', { name });
    close.focus();
    await user.keyboard('{Enter}');
    await expect_modal_closed();
    expect(document.activeElement).toBe(trigger);
  });

  it('leaves the close button out when asked', async () => {
    render(DialogFixture, { showCloseButton: false });
    const { dialog } = await open_by_keyboard('{Enter}');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(dialog.querySelectorAll('button')).toHaveLength(1);
  });
});
