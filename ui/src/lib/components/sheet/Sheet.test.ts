// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import ar from '../../../../../locales/ar.json';
import { set_language } from '../../i18n';
import { expect_modal_closed, install_browser_stubs, open_modal_by_keyboard, tab_stops_inside } from '../testing';
import SheetFixture from './Sheet.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(() => set_language('en'));

const open_by_keyboard = async (key: string) => {
  const { modal, ...rest } = await open_modal_by_keyboard('Details', key);
  return { ...rest, sheet: modal };
};

describe('Sheet', () => {
  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('opens from its trigger with %s, named by its title, focus inside', async (_name, key) => {
    render(SheetFixture);
    const { sheet } = await open_by_keyboard(key);
    expect(screen.getByRole('dialog', { name: 'Punch details' })).toBe(sheet);
  });

  it.each(['en', 'ar'])('keeps Tab inside in both directions (%s) and gives focus back on Escape', async (language) => {
    set_language(language);
    render(SheetFixture);
    const { user, trigger, sheet } = await open_by_keyboard('{Enter}');
    // The note field, Done and the corner close button take turns.
    expect(await tab_stops_inside(user, sheet)).toBe(3);
    await user.keyboard('{Escape}');
    await expect_modal_closed();
    expect(document.activeElement).toBe(trigger);
  });

  it.each([
    ['en', 'Close'],
    ['ar', ar['common.close']],
  ])('labels its close button in the language of the interface (%s)', async (language, name) => {
    set_language(language);
    render(SheetFixture);
    const { user, trigger } = await open_by_keyboard('{Enter}');
    screen.getByRole('button', { name }).focus();
    await user.keyboard(' ');
    await expect_modal_closed();
    expect(document.activeElement).toBe(trigger);
  });

  it('leaves the close button out when asked', async () => {
    render(SheetFixture, { showCloseButton: false });
    const { sheet } = await open_by_keyboard('{Enter}');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(sheet.querySelectorAll('button')).toHaveLength(1);
  });

  it.each([
    [undefined, 'right'],
    ['left', 'left'],
    ['top', 'top'],
    ['bottom', 'bottom'],
  ] as const)('comes in from the side asked for (%s)', async (side, shown) => {
    render(SheetFixture, { side });
    const { sheet } = await open_by_keyboard('{Enter}');
    expect(sheet.dataset.side).toBe(shown);
  });
});
