import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import ar from '../../../../../locales/ar.json';
import { set_language } from '../../i18n';
import { install_browser_stubs } from '../testing';
import SheetFixture from './Sheet.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(() => set_language('en'));

async function open_by_keyboard(key: string) {
  const user = userEvent.setup();
  const trigger = screen.getByRole('button', { name: 'Details' });
  trigger.focus();
  await user.keyboard(key);
  const sheet = await screen.findByRole('dialog');
  // The kit moves the focus in once the content has mounted, a frame later.
  await waitFor(() => expect(sheet.contains(document.activeElement)).toBe(true));
  return { user, trigger, sheet };
}

// The kit unmounts a closed sheet on the next animation frame, once any
// sliding has run.
async function expect_closed() {
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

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
    const seen = new Set<Element | null>();
    for (let i = 0; i < 6; i++) {
      await user.tab();
      seen.add(document.activeElement);
      expect(sheet.contains(document.activeElement)).toBe(true);
    }
    for (let i = 0; i < 6; i++) {
      await user.tab({ shift: true });
      expect(sheet.contains(document.activeElement)).toBe(true);
    }
    // The note field, Done and the corner close button take turns.
    expect(seen.size).toBe(3);
    await user.keyboard('{Escape}');
    await expect_closed();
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
    await expect_closed();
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
